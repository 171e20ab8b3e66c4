// The MCP server with a two-tool catalogue, for real MCP clients to talk to.
// Usage: orvane_mcp_testserver <port>; the bearer token is read from ORVANE_TEST_TOKEN.
// Prints "ready <port>" once the listener is up.
#include "TinyCatalogue.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString token = qEnvironmentVariable("ORVANE_TEST_TOKEN");
    const int port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    if (token.isEmpty() || port == 0) {
        std::fprintf(stderr, "usage: ORVANE_TEST_TOKEN=<token> %s <port>\n", argv[0]);
        return 2;
    }

    MCPTokenStore tokens(nullptr, nullptr); // memory only
    tokens.storeToken(token);
    TinyCatalogue tools;
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());
    QObject::connect(&server, &MCPHTTPServer::stateChanged, [](const MCPHTTPServer::State& state) {
        if (state.kind() == MCPHTTPServer::State::Kind::running) {
            std::printf("ready %d\n", state.port());
            std::fflush(stdout);
        } else if (state.kind() == MCPHTTPServer::State::Kind::failed) {
            std::fprintf(stderr, "%s\n", qPrintable(state.message()));
            QCoreApplication::exit(1);
        }
    });
    if (const auto error = server.start(port)) {
        std::fprintf(stderr, "%s\n", qPrintable(MCPHTTPServer::description(*error)));
        return 1;
    }
    return app.exec();
}

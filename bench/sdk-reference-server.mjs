// The official TypeScript SDK's Streamable HTTP server in stateless JSON-response mode (a new
// server and transport per request, as the SDK documents for stateless use), serving the same
// two tools as the benchmark's Orvane server. Usage: node sdk-reference-server.mjs <port> <token>
import http from 'node:http';
import { timingSafeEqual } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

const [port, token] = process.argv.slice(2);
const expected = Buffer.from(`Bearer ${token}`);

function authorized(request) {
    const presented = Buffer.from(request.headers.authorization ?? '');
    return presented.length === expected.length && timingSafeEqual(presented, expected);
}

function makeServer() {
    const server = new McpServer({ name: 'reference', version: '1.0.0' });
    const answer = async () => ({ content: [{ type: 'text', text: 'done' }] });
    server.registerTool('echo', { description: 'Answers its arguments' }, answer);
    server.registerTool('slow', { description: 'Answers after a pause' }, answer);
    return server;
}

http.createServer(async (request, response) => {
    if (!authorized(request)) {
        response.writeHead(401).end();
        return;
    }
    const server = makeServer();
    const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: undefined,
        enableJsonResponse: true,
    });
    response.on('close', () => {
        transport.close();
        server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(request, response);
}).listen(Number(port), '127.0.0.1', () => console.log(`ready ${port}`));

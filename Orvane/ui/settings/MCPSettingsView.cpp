#include "Orvane/ui/settings/MCPSettingsView.h"

#include "Orvane/mcp/AgentSnippets.h"
#include "Orvane/mcp/MCPServerController.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"
#include "Orvane/ui/settings/FormSection.h"
#include "Orvane/ui/settings/SnippetText.h"
#include "Orvane/ui/settings/ToggleSwitch.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {
const char* const enabledKey = "mcpServerEnabled";
const char* const portKey = "mcpServerPort";

QFont monospaced(qreal scale) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (scale != 1.0)
        font.setPointSizeF(QFont().pointSizeF() * scale);
    return font;
}

void useSecondaryColour(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}
} // namespace

MCPSettingsView::PortCommit MCPSettingsView::commitPort(const QString& text, int storedPort) {
    const int effective = AgentSnippets::effectivePort(storedPort);
    const QString trimmed = text.trimmed();
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    bool parsed = false;
    const int port = decimal.match(trimmed).hasMatch() ? trimmed.toInt(&parsed, 10) : 0;
    if (!parsed || port < AgentSnippets::minPort || port > AgentSnippets::maxPort)
        return {std::nullopt, QString::number(effective),
                QStringLiteral("Port must be between 1024 and 65535")};
    return {port == storedPort ? std::nullopt : std::optional<int>(port), QString::number(port),
            std::nullopt};
}

MCPSettingsView::MCPSettingsView(UserDefaults& defaults, MCPTokenStore& tokens,
                                 MCPServerController& controller, QClipboard& clipboard,
                                 QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
    , tokens_(tokens)
    , controller_(controller)
    , clipboard_(clipboard) {
    setObjectName(QStringLiteral("agentsPane"));
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->addWidget(buildServerSection());
    column->addWidget(buildTokenSection());
    column->addWidget(buildConnectSection());
    column->addStretch(1);

    connect(&defaults_, &UserDefaults::didChange, this, &MCPSettingsView::refreshSettings);
    connect(&controller_, &MCPServerController::statusTextChanged, this,
            &MCPSettingsView::refreshStatus);
    connect(&tokens_, &MCPTokenStore::keptInMemoryOnlyChanged, this,
            &MCPSettingsView::refreshToken);
    // the token in force changed under the pane (the store answered late and its stored token
    // replaced the run's own, or another pane chose one): the masked token, Copy token and every
    // snippet follow at once
    connect(&tokens_, &MCPTokenStore::tokenChanged, this, [this] {
        if (tokens_.isLoaded())
            setToken(tokens_.currentToken());
    });
    refreshSettings();
    refreshStatus();
    refreshToken();
    portField_->setText(QString::number(AgentSnippets::effectivePort(storedPort())));
}

QWidget* MCPSettingsView::buildServerSection() {
    auto* section = new FormSection(tr("MCP Server"), this);
    enabled_ = new ToggleSwitch(section);
    enabled_->setObjectName(QLatin1String(enabledKey));
    enabled_->setAccessibleName(tr("Enable MCP server for AI agents"));
    section->addRow(tr("Enable MCP server for AI agents"), enabled_);
    connect(enabled_, &ToggleSwitch::clicked, this,
            [this](bool on) { defaults_.setBool(QLatin1String(enabledKey), on); });

    auto* portRow = new QWidget(section);
    auto* portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->setSpacing(10);
    portError_ = new QLabel(portRow);
    portError_->setObjectName(QStringLiteral("portError"));
    QFont caption = portError_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.88);
    portError_->setFont(caption);
    QPalette red = portError_->palette();
    red.setColor(QPalette::WindowText, SymbolColors::red());
    portError_->setPalette(red);
    portError_->hide();
    portField_ = new QLineEdit(portRow);
    portField_->setObjectName(QLatin1String(portKey));
    portField_->setMaximumWidth(120);
    portField_->setAccessibleName(tr("Port"));
    portLayout->addWidget(portError_);
    portLayout->addWidget(portField_);
    section->addRow(tr("Port"), portRow);
    // Return and leaving the field both commit
    connect(portField_, &QLineEdit::editingFinished, this, &MCPSettingsView::commitPortField);

    status_ = new QLabel(section);
    status_->setObjectName(QStringLiteral("status"));
    useSecondaryColour(status_);
    section->addRow(tr("Status"), status_);
    return section;
}

QWidget* MCPSettingsView::buildTokenSection() {
    auto* section = new FormSection(tr("Access token"), this);
    auto* row = new QWidget(section);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    maskedToken_ = new QLabel(row);
    maskedToken_->setObjectName(QStringLiteral("maskedToken"));
    maskedToken_->setFont(monospaced(1.0));
    useSecondaryColour(maskedToken_);
    maskedToken_->setMinimumWidth(maskedToken_->fontMetrics().horizontalAdvance(
        AgentSnippets(AgentSnippets::defaultPort, QStringLiteral("0000")).maskedToken()));
    copyToken_ = new QPushButton(tr("Copy token"), row);
    copyToken_->setObjectName(QStringLiteral("copyToken"));
    auto* regenerate = new QPushButton(tr("Regenerate…"), row);
    regenerate->setObjectName(QStringLiteral("regenerateToken"));
    for (QPushButton* button : {copyToken_, regenerate})
        button->setMinimumWidth(button->sizeHint().width());
    layout->addWidget(maskedToken_);
    layout->addSpacing(12);
    layout->addWidget(copyToken_);
    layout->addWidget(regenerate);
    section->addRow(tr("Token"), row);
    connect(copyToken_, &QPushButton::clicked, this,
            [this] { copy(AgentSnippets(storedPort(), token_).snippetToken()); });
    connect(regenerate, &QPushButton::clicked, this, &MCPSettingsView::confirmRegenerate);

    memoryOnlyNote_ = secondaryLabel(
        tr("No credential store is available, so this token is kept only until Orvane quits. "
           "Agents need the new token after the next start."),
        section);
    memoryOnlyNote_->setObjectName(QStringLiteral("memoryOnlyNote"));
    section->addWidget(memoryOnlyNote_);
    return section;
}

QWidget* MCPSettingsView::buildConnectSection() {
    auto* section = new FormSection(tr("Connect"), this);
    for (const AgentSnippets::Entry& entry : AgentSnippets::agents()) {
        auto* group = new QWidget(section);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(6);
        auto* header = new QHBoxLayout;
        auto* disclose = new QToolButton(group);
        disclose->setObjectName(QStringLiteral("disclose_") + entry.name);
        disclose->setArrowType(Qt::RightArrow);
        disclose->setAutoRaise(true);
        disclose->setCheckable(true);
        auto* title = new QLabel(entry.title, group);
        QFont subheadline = title->font();
        subheadline.setPointSizeF(subheadline.pointSizeF() * 0.95);
        title->setFont(subheadline);
        auto* copyButton = new QPushButton(tr("Copy"), group);
        copyButton->setObjectName(QStringLiteral("copy_") + entry.name);
        header->addWidget(disclose);
        header->addWidget(title);
        header->addStretch(1);
        header->addWidget(copyButton);
        groupColumn->addLayout(header);

        auto* text = new SnippetText(group);
        text->setObjectName(QStringLiteral("snippet_") + entry.name);
        text->setFont(monospaced(0.85));
        useSecondaryColour(text);
        text->setContentsMargins(26, 0, 0, 4);
        text->hide();
        groupColumn->addWidget(text);
        snippetTexts_.append({int(entry.agent), text});
        section->addWidget(group);

        connect(disclose, &QToolButton::toggled, text, [disclose, text](bool open) {
            disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            text->setVisible(open);
        });
        const AgentSnippets::Agent agent = entry.agent;
        connect(copyButton, &QPushButton::clicked, this, [this, agent] {
            copy(AgentSnippets::fromSettings(defaults_, token_).snippet(agent));
        });
    }
    section->setFooter(secondaryLabel(
        tr("Server listens on localhost only. Anyone with the token on this computer can read "
           "tab titles/URLs and switch tabs."),
        section));
    return section;
}

int MCPSettingsView::storedPort() const {
    return AgentSnippets::storedPort(defaults_);
}

void MCPSettingsView::commitPortField() {
    const PortCommit commit = commitPort(portField_->text(), storedPort());
    if (commit.store)
        defaults_.setInt(QLatin1String(portKey), *commit.store);
    portField_->setText(commit.fieldText);
    portError_->setText(commit.error.value_or(QString()));
    portError_->setVisible(commit.error.has_value());
}

QMessageBox* MCPSettingsView::confirmRegenerate() {
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Regenerate token?"),
                                  tr("Regenerate token?"), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("regenerateConfirmation"));
    alert->setInformativeText(
        tr("Existing connections will stop working until you update them with the new token."));
    QPushButton* regenerate = alert->addButton(tr("Regenerate"), QMessageBox::DestructiveRole);
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, regenerate](QAbstractButton* button) {
        if (button == regenerate)
            regenerateToken();
    });
    alert->open();
    return alert;
}

void MCPSettingsView::regenerateToken() {
    const QString fresh = MCPTokenStore::generateToken();
    // in force at once: the old token is refused from the next request on
    QCoro::connect(tokens_.storeToken(fresh), this, [this](bool) { refreshToken(); });
    setToken(fresh);
}

void MCPSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readToken();
    portField_->setText(QString::number(AgentSnippets::effectivePort(storedPort())));
}

void MCPSettingsView::readToken() {
    if (tokens_.isLoaded()) {
        setToken(tokens_.currentToken());
        return;
    }
    QCoro::connect(tokens_.load(), this, [this](const QString& token) { setToken(token); });
}

void MCPSettingsView::setToken(const QString& token) {
    const bool changed = token != token_;
    token_ = token;
    refreshToken();
    if (changed)
        emit tokenChanged(token_);
}

void MCPSettingsView::refreshSettings() {
    enabled_->setChecked(defaults_.value(QLatin1String(enabledKey)).toBool());
    refreshToken(); // the snippets carry the port
}

void MCPSettingsView::refreshStatus() {
    status_->setText(controller_.statusText());
}

void MCPSettingsView::refreshToken() {
    const AgentSnippets snippets = AgentSnippets::fromSettings(defaults_, token_);
    maskedToken_->setText(snippets.maskedToken());
    copyToken_->setEnabled(!token_.isEmpty());
    memoryOnlyNote_->setVisible(tokens_.keptInMemoryOnly());
    for (const auto& [agent, text] : snippetTexts_)
        text->setSnippet(snippets.snippet(AgentSnippets::Agent(agent)));
}

void MCPSettingsView::copy(const QString& text) {
    clipboard_.clear();
    clipboard_.setText(text);
}

#pragma once

#include <QWidget>

#include <optional>

class MCPServerController;
class MCPTokenStore;
class QClipboard;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class SnippetText;
class ToggleSwitch;
class UserDefaults;

// The "AI Agent" pane: the MCP server's switch, port and status, the bearer token (masked, copy,
// regenerate) and a ready-made connection snippet per agent. Writes only the settings; the
// server controller follows them after its debounce.
class MCPSettingsView final : public QWidget {
    Q_OBJECT
public:
    // What a port field's text commits to.
    struct PortCommit {
        std::optional<int> store; // the port to store, none to leave the setting as it is
        QString fieldText;        // what the field shows afterwards
        std::optional<QString> error;
    };
    static PortCommit commitPort(const QString& text, int storedPort);

    MCPSettingsView(UserDefaults& defaults, MCPTokenStore& tokens, MCPServerController& controller,
                    QClipboard& clipboard, QWidget* parent = nullptr);

    // The token as last read by the pane; empty when none is stored.
    QString token() const { return token_; }
    // Commits the port field as Return and leaving the field do.
    void commitPortField();
    // Asks "Regenerate token?"; the answer is handled when the user picks a button.
    QMessageBox* confirmRegenerate();
    // Makes, stores and shows a new token (the confirmation's "Regenerate").
    void regenerateToken();

signals:
    // The token shown changed (read when shown, or regenerated).
    void tokenChanged(const QString& token);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildServerSection();
    QWidget* buildTokenSection();
    QWidget* buildConnectSection();
    int storedPort() const;
    void readToken();
    void setToken(const QString& token);
    void refreshSettings();
    void refreshStatus();
    void refreshToken();
    void copy(const QString& text);

    UserDefaults& defaults_;
    MCPTokenStore& tokens_;
    MCPServerController& controller_;
    QClipboard& clipboard_;
    QString token_;

    ToggleSwitch* enabled_ = nullptr;
    QLineEdit* portField_ = nullptr;
    QLabel* portError_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* maskedToken_ = nullptr;
    QPushButton* copyToken_ = nullptr;
    QLabel* memoryOnlyNote_ = nullptr;
    QList<std::pair<int, SnippetText*>> snippetTexts_; // agent, its text
};

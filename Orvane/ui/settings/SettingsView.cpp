#include "Orvane/ui/settings/SettingsView.h"

#include "Orvane/favicons/FaviconService.h"
#include "Orvane/platform/LoginItem.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/ui/settings/FormSection.h"
#include "Orvane/ui/settings/SegmentedPicker.h"
#include "Orvane/ui/settings/ToggleSwitch.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
const char* const showIconInDock = "showIconInDock";
const char* const showPopupPreview = "showPopupPreview";
const char* const panelAppearanceMode = "panelAppearanceMode";
const char* const showFaviconsInTabList = "showFaviconsInTabList";
const char* const faviconIconSizeMode = "faviconIconSizeMode";
const char* const clearSearchOnPanelShow = "clearSearchOnPanelShow";

const char* const faviconServiceDocs = "https://vemetric.com/favicon-api";
} // namespace

SettingsView::SettingsView(UserDefaults& defaults, ShortcutRecorder::Backend hotkey,
                           LoginItem& loginItem, QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
    , loginItem_(loginItem) {
    setObjectName(QStringLiteral("generalPane"));
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    auto* preview = new FormSection(tr("Preview Options"), this);
    addToggle(preview, tr("Show popup preview on hover"), showPopupPreview);
    addToggle(preview, tr("Clear search field when panel opens"), clearSearchOnPanelShow);

    auto* appearance = new FormSection(tr("Appearance"), this);
    addPicker(appearance, tr("Panel style"), {tr("System"), tr("Light"), tr("Dark"), tr("Sci-Fi")},
              panelAppearanceMode);

    auto* favicons = new FormSection(tr("Favicons"), this);
    addToggle(favicons, tr("Show favicons in tab list"), showFaviconsInTabList);
    addPicker(favicons, tr("Icon size"), {tr("Small (16x16)"), tr("Large (32x32)")},
              faviconIconSizeMode);
    favicons->setFooter(faviconsFooter());

    auto* keyboard = new FormSection(tr("Keyboard Shortcut"), this);
    keyboard->addWidget(new ShortcutRecorder(tr("Show Orvane"), std::move(hotkey), keyboard));

    auto* general = new FormSection(tr("General"), this);
    auto* dock = new QWidget(general);
    auto* dockColumn = new QVBoxLayout(dock);
    dockColumn->setContentsMargins(0, 0, 0, 0);
    dockColumn->setSpacing(4);
    auto* dockRow = new QHBoxLayout;
    auto* dockSwitch = new ToggleSwitch(dock);
    dockSwitch->setObjectName(QLatin1String(showIconInDock));
    dockSwitch->setAccessibleName(tr("Show Icon in Task Bar"));
    dockRow->addWidget(new QLabel(tr("Show Icon in Task Bar"), dock));
    dockRow->addStretch(1);
    dockRow->addWidget(dockSwitch);
    dockColumn->addLayout(dockRow);
    dockColumn->addWidget(
        secondaryLabel(tr("If disabled, Orvane stays in the system tray only."), dock));
    general->addWidget(dock);
    toggles_.append({dockSwitch, QLatin1String(showIconInDock)});
    connect(dockSwitch, &ToggleSwitch::clicked, this,
            [this](bool on) { defaults_.setBool(QLatin1String(showIconInDock), on); });

    launchAtLogin_ = new ToggleSwitch(general);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    launchAtLogin_->setAccessibleName(tr("Launch at login"));
    general->addRow(tr("Launch at login"), launchAtLogin_);
    loginError_ = secondaryLabel(QString(), general);
    loginError_->setObjectName(QStringLiteral("launchAtLoginError"));
    loginError_->hide();
    general->addWidget(loginError_);
    connect(launchAtLogin_, &ToggleSwitch::clicked, this, &SettingsView::setLaunchAtLogin);

    for (FormSection* section : {preview, appearance, favicons, keyboard, general})
        column->addWidget(section);
    column->addStretch(1);

    connect(&defaults_, &UserDefaults::didChange, this, &SettingsView::refresh);
    refresh();
}

QVariant SettingsView::fallback(const QString& key) {
    static const QVariantMap fallbacks{
        {QLatin1String(showIconInDock), true},   {QLatin1String(showPopupPreview), false},
        {QLatin1String(panelAppearanceMode), 0}, {QLatin1String(showFaviconsInTabList), false},
        {QLatin1String(faviconIconSizeMode), 1}, {QLatin1String(clearSearchOnPanelShow), false},
    };
    return fallbacks.value(key);
}

ToggleSwitch* SettingsView::addToggle(FormSection* section, const QString& label, const char* key) {
    auto* toggle = new ToggleSwitch(section);
    toggle->setObjectName(QLatin1String(key));
    toggle->setAccessibleName(label);
    section->addRow(label, toggle);
    toggles_.append({toggle, QLatin1String(key)});
    const QString name = QLatin1String(key);
    connect(toggle, &ToggleSwitch::clicked, this,
            [this, name](bool on) { defaults_.setBool(name, on); });
    return toggle;
}

SegmentedPicker* SettingsView::addPicker(FormSection* section, const QString& label,
                                         const QStringList& choices, const char* key) {
    auto* picker = new SegmentedPicker(choices, section);
    picker->setObjectName(QLatin1String(key));
    picker->setAccessibleName(label);
    section->addRow(label, picker);
    pickers_.append({picker, QLatin1String(key)});
    const QString name = QLatin1String(key);
    connect(picker, &SegmentedPicker::chosen, this,
            [this, name](int index) { defaults_.setInt(name, index); });
    return picker;
}

QWidget* SettingsView::faviconsFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // says where icons come from: the link only while a third-party service is set
    faviconSourceNote_ = secondaryLabel(QString(), footer);
    faviconSourceNote_->setObjectName(QStringLiteral("faviconSourceNote"));
    column->addWidget(faviconSourceNote_);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(QLatin1String(faviconServiceDocs), tr("Vemetric Favicon API")),
                            footer);
    link->setObjectName(QStringLiteral("faviconServiceLink"));
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    column->addWidget(link);
    faviconServiceLink_ = link;
    return footer;
}

void SettingsView::setLaunchAtLogin(bool enabled) {
    if (const std::optional<QString> failure = loginItem_.setEnabled(enabled)) {
        loginError_->setText(*failure);
        loginError_->show();
    } else {
        loginError_->hide();
    }
    launchAtLogin_->setChecked(loginItem_.isEnabled());
}

void SettingsView::refresh() {
    for (const auto& [toggle, key] : toggles_) {
        const QVariant stored = defaults_.value(key);
        toggle->setChecked(stored.isValid() ? stored.toBool() : fallback(key).toBool());
    }
    for (const auto& [picker, key] : pickers_) {
        const QVariant stored = defaults_.value(key);
        picker->setCurrentIndex(stored.isValid() ? stored.toInt() : fallback(key).toInt());
    }
    launchAtLogin_->setChecked(loginItem_.isEnabled());
    const bool usesService = !FaviconService::serviceAddress(defaults_).isEmpty();
    faviconSourceNote_->setText(usesService
                                    ? tr("Favicons are fetched from a third-party service.")
                                    : tr("Favicons are loaded from each site's own icon files."));
    faviconServiceLink_->setVisible(usesService);
}

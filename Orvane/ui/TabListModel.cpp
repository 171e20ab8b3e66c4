#include "Orvane/ui/TabListModel.h"

void TabListModel::setTabs(QList<BrowserTab> tabs) {
    beginResetModel();
    tabs_ = std::move(tabs);
    endResetModel();
}

void TabListModel::updateTabs(QList<BrowserTab> tabs) {
    // tabs compare by id
    if (tabs.isEmpty() || tabs != tabs_) {
        setTabs(std::move(tabs));
        return;
    }
    tabs_ = std::move(tabs);
    emit dataChanged(index(0, 0), index(int(tabs_.size()) - 1, 0));
}

int TabListModel::rowOf(const QString& tabId) const {
    for (qsizetype row = 0; row < tabs_.size(); ++row) {
        if (tabs_[row].id == tabId)
            return int(row);
    }
    return -1;
}

QString TabListModel::displayTitle(const BrowserTab& tab) {
    return tab.title.isEmpty() ? QStringLiteral("Untitled...") : tab.title;
}

int TabListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(tabs_.size());
}

QVariant TabListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= tabs_.size())
        return {};
    const BrowserTab& tab = tabs_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayTitle(tab);
    case TabIdRole:
        return tab.id;
    case UrlRole:
    case Qt::AccessibleDescriptionRole:
        return tab.url;
    default:
        return {};
    }
}

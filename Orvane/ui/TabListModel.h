#pragma once

#include "Orvane/model/BrowserTab.h"

#include <QAbstractListModel>
#include <QList>

// The manager's visible tabs as rows. The list is shared, not copied, and replaced whole: a
// keystroke resets the model once instead of announcing thousands of removals.
class TabListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TabIdRole = Qt::UserRole + 1, UrlRole };

    using QAbstractListModel::QAbstractListModel;

    void setTabs(QList<BrowserTab> tabs);
    // The same rows (the same tab ids in the same order) with new content only redraw: the rows
    // keep their hover and the preview its page. Any other list replaces the rows.
    void updateTabs(QList<BrowserTab> tabs);
    const QList<BrowserTab>& tabs() const { return tabs_; }
    const BrowserTab& tab(int row) const { return tabs_.at(row); }
    // The row of the first tab with this id, or -1.
    int rowOf(const QString& tabId) const;

    // The row's text: the tab's title, or "Untitled..." when it has none.
    static QString displayTitle(const BrowserTab& tab);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<BrowserTab> tabs_;
};

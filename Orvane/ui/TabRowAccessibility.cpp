#include "Orvane/ui/TabRowAccessibility.h"

#include "Orvane/ui/TabListModel.h"
#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {
class TabListAccessible;

QRect onScreen(const TabRowList* list, const QRect& viewportRect) {
    return QRect(list->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size());
}

// The close button of one row.
class CloseButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CloseButtonAccessible(TabRowList* list, int row, QAccessibleInterface* parent)
        : list_(list)
        , row_(row)
        , parent_(parent) {}

    bool isValid() const override { return list_ && row_ < list_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name)
            return QStringLiteral("Close tab");
        if (type == QAccessible::Help)
            return TabRowDelegate::closeButtonToolTip();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const auto* model = static_cast<const TabListModel*>(list_->model());
        const auto* delegate = static_cast<const TabRowDelegate*>(list_->itemDelegate());
        return onScreen(list_, delegate->closeButtonRect(list_->visualRect(model->index(row_, 0)),
                                                         model->tab(row_)));
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid())
            emit list_->closeButtonClicked(row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TabRowList> list_;
    int row_;
    QAccessibleInterface* parent_;
};

// One tab row: its title is its name, its URL its description.
class TabRowAccessible final : public QAccessibleInterface {
public:
    TabRowAccessible(TabRowList* list, int row, QAccessibleInterface* parent)
        : list_(list)
        , row_(row)
        , parent_(parent)
        , close_(new CloseButtonAccessible(list, row, this)) {
        QAccessible::registerAccessibleInterface(close_);
    }
    ~TabRowAccessible() override {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(close_));
    }

    bool isValid() const override { return list_ && row_ < list_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? close_ : nullptr; }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child == close_ ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return close_->rect().contains(x, y) ? close_ : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text type) const override {
        if (!isValid())
            return {};
        const QModelIndex index = list_->model()->index(row_, 0);
        if (type == QAccessible::Name)
            return index.data(Qt::AccessibleTextRole).toString();
        if (type == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? onScreen(list_, list_->visualRect(list_->model()->index(row_, 0)))
                         : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        return state;
    }

private:
    QPointer<TabRowList> list_;
    int row_;
    QAccessibleInterface* parent_;
    CloseButtonAccessible* close_;
};

// The list: its children are the rows (its scroll bars are no rows).
class TabListAccessible final : public QAccessibleWidget {
public:
    explicit TabListAccessible(TabRowList* list)
        : QAccessibleWidget(list, QAccessible::List) {
        // rows are made on demand and dropped whenever the rows change
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, list,
                         [this] { dropRows(); });
        QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, list,
                         [this] { dropRows(); });
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                         [this] { dropRows(); });
    }
    ~TabListAccessible() override { dropRows(); }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (TabRowAccessible* row = rows_.value(index))
            return row;
        auto* row = new TabRowAccessible(list(), index, const_cast<TabListAccessible*>(this));
        QAccessible::registerAccessibleInterface(row);
        rows_.insert(index, row);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
            if (it.value() == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint point = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(point);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    TabRowList* list() const { return static_cast<TabRowList*>(widget()); }
    void dropRows() {
        for (TabRowAccessible* row : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(row));
        rows_.clear();
    }

    mutable QHash<int, TabRowAccessible*> rows_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("TabRowList") && object && object->isWidgetType())
        return new TabListAccessible(static_cast<TabRowList*>(object));
    return nullptr;
}
} // namespace

void TabRowAccessibility::install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

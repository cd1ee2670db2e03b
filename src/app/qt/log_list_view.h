// lstResults for Qt: the lines in a plain vector behind a list model, and a view whose rows all
// have one height, so that appending and scrolling to the end cost the same at any length.
#pragma once

#include <QAbstractItemView>
#include <QAbstractListModel>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

class LogListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void Append(std::string_view line);
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string> lines_;
};

// QListView lays out every row again after each insertion (O(lines) per append); this view
// computes every row's place from its index instead and scrolls by whole rows.
class LogListView final : public QAbstractItemView {
public:
    explicit LogListView(QWidget* parent = nullptr);

    int RowHeight() const { return rowHeight_; }
    int TopRow() const;

    // What the window does on Ctrl+C, and on a context menu asked for at a global position.
    void OnCopy(std::function<void()> copy) { copy_ = std::move(copy); }
    void OnContextMenu(std::function<void(const QPoint&)> menu) { menu_ = std::move(menu); }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A line cut off at the right shows whole in its tooltip.
    bool viewportEvent(QEvent* event) override;

private:
    int RowCount() const;
    // Rows that fit the viewport whole; at least one.
    int FullRows() const;
    int RowAt(int y) const;
    void MeasureRows();

    int rowHeight_ = 1;
    std::function<void()> copy_;
    std::function<void(const QPoint&)> menu_;
};

}  // namespace tessarin

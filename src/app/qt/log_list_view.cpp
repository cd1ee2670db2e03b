// The list model and the uniform-row view behind lstResults. Nothing here walks all lines:
// every operation touches the appended line or the rows on screen.
#include "app/qt/log_list_view.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace tessarin {

// Shows a growing list of text lines in rows of one height, with the scroll bar counting rows
// rather than pixels. Append brackets the new line with the model's insert calls, which bring the
// view to rowsInserted; there the scroll range grows and the affected part of the screen is
// repainted. Positions and hit tests are arithmetic on the top row and the row height, so the
// height and the scroll range must be renewed when the font changes. The copy key and the context
// menu go to callbacks where these are set.
void LogListModel::Append(std::string_view line) {
    // An int counts the rows of a Qt model; past that the line has nowhere to go.
    if (lines_.size() >= static_cast<std::size_t>(INT_MAX)) return;
    const int row = Count();
    beginInsertRows({}, row, row);
    lines_.emplace_back(line);
    endInsertRows();
}

// The list is flat: only the invalid root index has rows, and a line has no children.
int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= Count()) return {};
    const std::string& line = lines_[static_cast<std::size_t>(index.row())];
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

LogListView::LogListView(QWidget* parent) : QAbstractItemView(parent) {
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MeasureRows();
}

// The result is at least 1, since the row arithmetic divides by it. A font height of 16 gives rows
// of 18.
void LogListView::MeasureRows() {
    // The line height of the font plus the delegate's margin above and below the text.
    rowHeight_ = std::max(1, fontMetrics().height() + 2);
}

int LogListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
int LogListView::TopRow() const { return verticalScrollBar()->value(); }
// Whole rows only: a viewport of 100 with rows of 18 gives 5, and the cut-off sixth is not
// counted. The minimum of 1 keeps paging moving in a very low window.
int LogListView::FullRows() const { return std::max(1, viewport()->height() / rowHeight_); }
int LogListView::verticalOffset() const { return TopRow() * rowHeight_; }

int LogListView::RowAt(int y) const {
    // Rounds down for points above the viewport too: with rows of 18, y = -1 and y = -18 both give
    // -1, and y = -19 gives -2. Plain division would put y = -1 in the top row.
    const int offset = y >= 0 ? y / rowHeight_ : -1 - (-1 - y) / rowHeight_;
    return TopRow() + offset;
}

QRect LogListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model()) return {};
    const long long y = static_cast<long long>(index.row() - TopRow()) * rowHeight_;
    // Far-off rows lie outside any viewport; keep their rectangle clear of int overflow.
    if (y < INT_MIN / 2 || y > INT_MAX / 2) return {};
    return QRect(0, static_cast<int>(y), viewport()->width(), rowHeight_);
}

// Works out a new top row and lets the scroll bar clamp it to its range. With top 10 and 5 full
// rows, making row 15 visible gives 11, so rows 11 to 15 show; row 12 leaves the top alone.
void LogListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model()) return;
    const int row = index.row();
    const int top = TopRow();
    const int rows = FullRows();
    int newTop = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row >= top + rows)
            newTop = row - rows + 1;
        break;
    case PositionAtTop:
        newTop = row;
        break;
    case PositionAtBottom:
        newTop = row - rows + 1;
        break;
    case PositionAtCenter:
        newTop = row - rows / 2;
        break;
    }
    verticalScrollBar()->setValue(newTop);
}

QModelIndex LogListView::indexAt(const QPoint& point) const {
    if (!model() || point.y() < 0) return {};
    const int row = RowAt(point.y());
    return row >= 0 && row < RowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex LogListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = RowCount();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    // With no current line the start is -1, so moving down reaches row 0, and the clamp at the end
    // turns moving up into row 0 as well.
    const int row = current.isValid() ? current.row() : -1;
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MovePageUp:
        target = row - FullRows();
        break;
    case MovePageDown:
        target = row + FullRows();
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return model()->index(std::clamp(target, 0, count - 1), 0, rootIndex());
}

// Both ends are clamped to existing rows, so a rectangle wholly below the last line selects the
// last line. Normalizing first puts the upper edge of an upward drag on top.
void LogListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int count = RowCount();
    if (count == 0 || !selectionModel()) return;
    const QRect r = rect.normalized();
    const int first = std::clamp(RowAt(r.top()), 0, count - 1);
    const int last = std::clamp(RowAt(r.bottom()), 0, count - 1);
    const QItemSelection selection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion LogListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int top = TopRow();
    // Reaches past the full rows to take in a partly visible one. Clipping each range to the
    // screen keeps the pixel values small however long the selection is.
    const int bottom = top + viewport()->height() / rowHeight_ + 1;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first > last) continue;
        region += QRect(0, (first - top) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_);
    }
    return region;
}

void LogListView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    const int rows = FullRows();
    // The highest value puts the final line in the last full row: 20 lines and 5 full rows give 0
    // to 15, and 15 shows rows 15 to 19.
    bar->setRange(0, std::max(0, RowCount() - rows));
    bar->setPageStep(rows);
    bar->setSingleStep(1);
    QAbstractItemView::updateGeometries();
}

void LogListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // The range must grow here, or a later scroll to the new line would be clamped to the old
    // maximum.
    updateGeometries();
    // Rows from the insertion on move down; only those on screen are painted again.
    const int top = TopRow();
    // A start equal to the limit can be the partly visible row, so it is still painted.
    if (start > top + viewport()->height() / rowHeight_) return;
    const int first = std::max(start, top);
    viewport()->update(QRect(0, (first - top) * rowHeight_, viewport()->width(), viewport()->height()));
}

void LogListView::paintEvent(QPaintEvent* event) {
    if (!model()) return;
    QPainter painter(viewport());
    const int count = RowCount();
    const int top = TopRow();
    const int firstRow = std::max(top, RowAt(event->rect().top()));
    const int lastRow = std::min(count - 1, RowAt(event->rect().bottom()));
    const QModelIndex current = currentIndex();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State baseState = option.state & ~(QStyle::State_HasFocus | QStyle::State_Selected);
    for (int row = firstRow; row <= lastRow; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = QRect(0, (row - top) * rowHeight_, viewport()->width(), rowHeight_);
        option.state = baseState;
        if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
        if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, index);
    }
    // With no current line (an empty list) the focus mark goes round the first row's place.
    if (hasFocus() && !current.isValid()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state = baseState | QStyle::State_HasFocus;
        focus.rect = QRect(0, -top * rowHeight_, viewport()->width(), rowHeight_);
        focus.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// The scroll bar counts rows: shift the pixels by whole rows, so only the rows that come into
// view are painted.
void LogListView::scrollContentsBy(int, int dy) {
    // A jump of many rows can exceed an int, hence the wider type. Moving down 2 rows of 18
    // arrives as dy = -2 and shifts the pixels by -36; a shift of a viewport or more leaves
    // nothing to reuse, so everything is repainted.
    const long long pixels = static_cast<long long>(dy) * rowHeight_;
    if (pixels <= -viewport()->height() || pixels >= viewport()->height())
        viewport()->update();
    else
        viewport()->scroll(0, static_cast<int>(pixels));
}

void LogListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && copy_) {
        copy_();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void LogListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!menu_) return QAbstractItemView::contextMenuEvent(event);
    QPoint at = event->globalPos();
    // From the keyboard: under the current line, else at the list's top.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect line = visualRect(currentIndex());
        // The current line may be scrolled out of view; the clamp then keeps the menu at the edge
        // of the viewport.
        const int y = line.isValid() ? std::clamp(line.bottom(), 0, viewport()->height()) : 0;
        at = viewport()->mapToGlobal(QPoint(0, y));
    }
    menu_(at);
    event->accept();
}

bool LogListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractItemView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? model()->data(index, Qt::DisplayRole).toString() : QString();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    // The room the delegate gives the text: the whole row less its margins.
    const QRect room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The tip shows only for text that the row cuts off, as there is no horizontal scroll bar to
    // reveal the rest.
    if (!text.isEmpty() && option.fontMetrics.horizontalAdvance(text) > room.width())
        QToolTip::showText(help->globalPos(), text, viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}

void LogListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The height comes first, because the scroll range and the painting are worked out from
        // it.
        MeasureRows();
        updateGeometries();
        viewport()->update();
    }
    QAbstractItemView::changeEvent(event);
}

}  // namespace tessarin

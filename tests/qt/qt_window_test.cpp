// The Qt window against the control table: places, sizes and fonts at the screen's DPI, tab
// order and first focus, the option groups, lstResults and the message boxes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "app/control_layout.h"
#include "app/window_placement.h"
#include "app/qt/qt_form_window.h"
#include "qt_test_support.h"
#include "support/documented_layout.h"

namespace tessarin {
namespace {

using qt_test::Control;
using qt_test::FormWindow;

// Gives the object name under which Control() looks a widget up. An index of 0 or more marks a
// member of a control array, so OptionKBType with index 6 becomes "OptionKBType(6)"; a negative
// index leaves the bare name, as in "lstResults".
std::string ControlName(const layout::Control& c) {
    return c.index >= 0 ? std::string(c.name) + "(" + std::to_string(c.index) + ")" : std::string(c.name);
}

// Starts each test with a newly loaded window on a bus without a keyboard. That bus is why the
// tests below can count on a Read or a Write ending in a message box. gtest makes a new fixture
// object for each test, so session_ is released before the next SetUp makes its own.
class QtWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the session is made, so that devices and recorded calls of an
        // earlier test do not reach the new one.
        qt_test::ResetBus(false);
        session_ = qt_test::Toolkit().MakeSession(ApiSystemLookup());
        session_->Load();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use
        // FormWindow() without a null check of their own.
        ASSERT_NE(FormWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FormWindow()));
    }
    std::unique_ptr<FormSession> session_;
};

TEST_F(QtWindowTest, ControlsHaveThePlacesSizesCaptionsAndFontsOfTheTable) {
    QWidget* window = FormWindow();
    // The offscreen screen's logical DPI, at which a pixel is 15 twips.
    constexpr int dpi = 96;
    ASSERT_EQ(window->screen()->logicalDotsPerInchX(), dpi);
    ASSERT_EQ(window->screen()->logicalDotsPerInchY(), dpi);
    const auto rect = [](const documented::PixelRect& r) { return QRect(r.left, r.top, r.width, r.height); };
    const auto expectFont = [](const QFont& actual, const layout::Font& expected, const std::string& who) {
        EXPECT_EQ(actual.family().toStdString(), expected.family) << who;
        EXPECT_DOUBLE_EQ(actual.pointSizeF(), expected.points) << who;
        EXPECT_EQ(actual.bold(), expected.bold) << who;
    };

    EXPECT_EQ(window->windowTitle().toStdString(), "Torvane Tessarin  Configuration Program v1.0");
    EXPECT_EQ(window->geometry().size(), QSize(documented::Pixels(documented::kWindow.width, dpi),
                                               documented::Pixels(documented::kWindow.height, dpi)));  // place: below
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    expectFont(window->font(), layout::kWindow.font, "frmMain");

    ASSERT_EQ(layout::kControls.size(), documented::kControls.size()) << "a control without its documented place";
    for (const layout::Control& c : layout::kControls) {
        const std::string name = ControlName(c);
        QWidget* widget = Control(name);
        ASSERT_NE(widget, nullptr) << name;
        const auto expected = documented::InParent(c.name, c.index, dpi);
        ASSERT_TRUE(expected.has_value()) << name << " has no documented place";
        EXPECT_EQ(widget->geometry(), rect(*expected)) << name << " documented at " << *expected;
        const QWidget* container = c.parent.empty() ? window : Control(std::string(c.parent));
        EXPECT_EQ(widget->parentWidget(), container) << name;
        // Controls without a font of their own show the window's, at regular weight.
        expectFont(widget->font(), c.font.family.empty() ? layout::kWindow.font : c.font, name);

        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
        if (auto* frame = qobject_cast<QGroupBox*>(widget)) caption = frame->title();
        EXPECT_EQ(caption.toStdString(), c.caption) << name;
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            EXPECT_EQ(radio->isChecked(), c.initiallySelected) << name;
        }
    }

    auto* text = Control<QPlainTextEdit>("Text_Msg");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    auto* list = Control<QAbstractItemView>("lstResults");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->model()->rowCount(), 0);

    // The metric-compatible faces that the layout's sizes were drawn for.
    EXPECT_EQ(QFontInfo(window->font()).family().toStdString(), "Liberation Mono");
    EXPECT_EQ(QFontInfo(list->font()).family().toStdString(), "Liberation Sans");
}

TEST_F(QtWindowTest, TabOrderFollowsTheTableAndTheListHasTheFocusAtStart) {
    QWidget* window = FormWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus can be checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* list = Control("lstResults");
    EXPECT_EQ(QApplication::focusWidget(), list);

    // The tab index stands first in the pair, so the plain sort below puts the controls in tab
    // order.
    std::vector<std::pair<int, std::string>> expected;
    for (const layout::Control& c : layout::kControls) {
        const QWidget* control = Control(ControlName(c));
        ASSERT_NE(control, nullptr) << ControlName(c);
        // The widget's real focus policy decides whether a table entry counts as a tab stop, so
        // labels and frames that take no Tab drop out. The walk below applies the same test, which
        // keeps both lists comparable.
        if (control->focusPolicy() & Qt::TabFocus) expected.emplace_back(c.tabIndex, ControlName(c));
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> chain;
    QWidget* widget = list;
    // The focus chain is a ring: the walk starts at the list and ends on coming back to it. The
    // bound on the chain's length ends a walk that collects stops without meeting the list again.
    do {
        // Widgets without an object name are not controls of the table and would shift the
        // comparison.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty())
            chain.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != list && chain.size() <= 2 * expected.size());
    // Fatal, because the loop below indexes expected by positions in chain.
    ASSERT_EQ(chain.size(), expected.size());
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], expected[i].second) << "tab stop " << i;
    EXPECT_EQ(expected.front().second, "lstResults");

    // Real key presses, since a right chain alone does not show that Tab moves along it. Each key
    // goes to the widget that has the focus at that moment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("Cmd_ReadConfiguration"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("Cmd_WriteConfiguration"));
}

// The offscreen screen (800 x 600) is smaller than the window at its design place; the same
// test runs again on a 1280 x 1024 screen at 150 %, whose logical height is rounded up.
TEST_F(QtWindowTest, TheWindowOpensAtItsDesignPlaceOnlyWhereItFitsTheWorkArea) {
    QWidget* window = FormWindow();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Qt places in logical pixels at 96 dpi, also on the screen at 150 %, which it scales by 1.5.
    constexpr int dpi = 96;
    ASSERT_EQ(window->screen()->logicalDotsPerInchX(), dpi);
    ASSERT_EQ(window->screen()->logicalDotsPerInchY(), dpi);
    const int left = documented::Pixels(documented::kWindow.left, dpi);
    const int top = documented::Pixels(documented::kWindow.top, dpi);
    const QRect design = frame.translated(left - client.left(), top - client.top());
    const QPoint origin = window->screen()->geometry().topLeft();
    const ScreenRect expected = PlaceInside({design.left(), design.top(), design.right() + 1, design.bottom() + 1},
                                            {area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                                            window->screen()->devicePixelRatio(), origin.x(), origin.y());
    EXPECT_EQ(frame.topLeft(), QPoint(expected.left, expected.top)) << "design place " << left << ", " << top;
    // Flush with the right edge; at a fractional scale the rounding may keep one pixel free.
    if (design.right() > area.right()) {
        EXPECT_LE(frame.right(), area.right());
        EXPECT_GE(frame.right(), area.right() - (window->screen()->devicePixelRatio() == 1.0 ? 0 : 1));
    }
    if (frame.width() <= area.width() && frame.height() <= area.height()) {
        EXPECT_TRUE(area.contains(frame));
    }
}

// Each tab stop looks different with the focus than without it, also before any Tab was pressed
// and in an empty list.
TEST_F(QtWindowTest, TheFocusedControlShowsAFocusMark) {
    QWidget* window = FormWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const char* stops[] = {"lstResults", "Cmd_ReadConfiguration", "Cmd_WriteConfiguration", "OptionKBType(6)",
                           "OptionOSPlatform(2)"};
    for (const char* name : stops) {
        QWidget* control = Control(name);
        ASSERT_NE(control, nullptr) << name;
        // The focus has to go to a different control, or the second picture would still show the
        // first one focused; the list therefore hands it to the Read button.
        QWidget* elsewhere =
            control == Control("lstResults") ? Control("Cmd_ReadConfiguration") : Control("lstResults");
        // Not a Tab reason: styles may hold back the focus rectangle until the keyboard has moved
        // the focus, and the mark must show without that.
        control->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << name;
        const QImage focused = control->grab().toImage();
        elsewhere->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QImage unfocused = control->grab().toImage();
        EXPECT_NE(focused, unfocused) << name << " shows no focus mark";
    }
}

TEST_F(QtWindowTest, TabEntersAnOptionGroupAtItsSelectedButton) {
    QWidget* window = FormWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Cmd_WriteConfiguration is the stop just before the option groups, so one Tab enters the
    // first group and the next one leaves it for the second, passing over the unselected buttons.
    Control("Cmd_WriteConfiguration")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("OptionKBType(6)"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("OptionOSPlatform(2)"));

    // A selection that the window made (as a Read does), and one the user cleared.
    session_->SelectOption(OptionGroupName::OptionKBType, 3);
    // An index of -1 clears the group. With no button selected, Tab is expected to enter at the
    // group's first button, index 0.
    session_->SelectOption(OptionGroupName::OptionOSPlatform, -1);
    Control("Cmd_WriteConfiguration")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("OptionKBType(3)"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("OptionOSPlatform(0)"));
}

TEST_F(QtWindowTest, TheButtonThatStartedACommandHasTheFocusAgainAtItsEnd) {
    QWidget* window = FormWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const char* name : {"Cmd_WriteConfiguration", "Cmd_ReadConfiguration"}) {
        // Taken before the key press: exactly one more box proves that the key really ran the
        // command, without which the focus check would pass trivially.
        const std::size_t boxes = session_->MessageBoxes().size();
        Control(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(Control(name), Qt::Key_Space);
        ASSERT_EQ(session_->MessageBoxes().size(), boxes + 1) << name << " ran no command";
        // The window's focus, which it has whenever it is active.
        EXPECT_EQ(window->focusWidget(), Control(name)) << name;
    }
}

// The selections of the option groups are checked on every toolkit (tests/support); here the
// user's own clicks.
TEST_F(QtWindowTest, AClearedGroupIsExclusiveAgainForTheUsersClicks) {
    using G = OptionGroupName;
    // Returns every checked index rather than the first, so that a second checked button shows up
    // in the comparison. count must not exceed the group's buttons, as the lookup result is used
    // without a null check.
    const auto checkedIn = [](const char* name, int count) {
        std::vector<int> checked;
        for (int i = 0; i < count; ++i)
            if (Control<QRadioButton>(std::string(name) + "(" + std::to_string(i) + ")")->isChecked())
                checked.push_back(i);
        return checked;
    };
    // After a clear the group is exclusive again, for the user's clicks too.
    session_->SelectOption(G::OptionKBType, -1);
    QTest::mouseClick(Control("OptionKBType(0)"), Qt::LeftButton);
    // Two clicks are needed: if the clear had left the group non-exclusive, button 0 would stay
    // checked and the result would be {0, 4} instead of {4}.
    QTest::mouseClick(Control("OptionKBType(4)"), Qt::LeftButton);
    EXPECT_EQ(session_->Selection(G::OptionKBType), 4);
    EXPECT_EQ(checkedIn("OptionKBType", 7), std::vector<int>{4});
}

TEST_F(QtWindowTest, MessageBoxesAreModalToTheWindowWithOneOkButtonAndNoIcon) {
    // The defaults for modality and icon differ from the values expected below, so a field that
    // was never filled in cannot pass.
    struct Seen {
        bool found = false;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QMessageBox::Icon icon = QMessageBox::Information;
        std::vector<QMessageBox::StandardButton> buttons;
    } seen;
    // Posted before the click, so it runs first inside the box's own event loop.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves found false, which the ASSERT after the clicks reports.
        if (box == nullptr) return;
        seen.found = box->isVisible();
        seen.parent = box->parentWidget();
        seen.modality = box->windowModality();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) seen.buttons.push_back(box->standardButton(button));
    });
    session_->ClickWrite();
    // The single-shot timer has fired by now if the first command opened its box, so this box is
    // not inspected; it only adds to the count of recorded boxes.
    session_->ClickRead();

    ASSERT_TRUE(seen.found) << "no modal message box was on screen";
    EXPECT_EQ(seen.parent, FormWindow());
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok});

    // Their texts, titles and buttons as recorded, and the command's end after OK, are checked
    // on every toolkit (tests/support).
    EXPECT_EQ(session_->MessageBoxes().size(), 2u);
}

// The log's own pattern: append, then select the last line, many times within one turn.
TEST(QtListBoxTest, IndexReadsBackAtOnceAndTheViewFollowsOncePerTurn) {
    QtFormWindow window(ApiSystemLookup(), QtFormWindow::MessageBoxAnswer::AtOnce);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ListBox& list = window.lstResults();
    auto* view = window.findChild<QAbstractItemView*>("lstResults");
    ASSERT_NE(view, nullptr);
    // Set up before the first line is added, so that it counts all changes of the current row in
    // the view.
    QSignalSpy currentChanges(view->selectionModel(), &QItemSelectionModel::currentChanged);

    constexpr int kLines = 100'000;
    for (int i = 0; i < kLines; ++i) {
        list.AddItem("line " + std::to_string(i));
        list.SetListIndex(list.ListCount() - 1);
        // The index must read back at once although no events are processed inside the loop; the
        // view itself may lag behind until then.
        ASSERT_EQ(list.ListIndex(), i);
    }
    EXPECT_EQ(window.LogLines().Lines()[54321], "line 54321");
    // The one turn of the event loop in which the view catches up: 100,000 selections are expected
    // to arrive as a single currentChanged, for row 99,999.
    QCoreApplication::processEvents();
    EXPECT_EQ(currentChanges.count(), 1);
    const QModelIndex last = view->model()->index(kLines - 1, 0);
    EXPECT_EQ(view->currentIndex(), last);
    EXPECT_TRUE(view->selectionModel()->isSelected(last));
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(last))) << "the newest line is not in view";
    EXPECT_EQ(view->indexAt(view->visualRect(last).center()), last);

    // A line the user clicks is the list's selected index from then on.
    const QModelIndex top = view->indexAt(QPoint(5, 2));
    ASSERT_TRUE(top.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(top).center());
    // The view is scrolled to the end here, so the row at its top is not row 0; comparing with
    // top.row() checks that the click travels from the view back to the list's index.
    EXPECT_EQ(list.ListIndex(), top.row());

    // -1, one past the last row (100,000 where 99,999 is the last) and a value below -1 are all to
    // clear the selection and read back as -1.
    for (const int index : {-1, kLines, -7}) {
        list.SetListIndex(index);
        EXPECT_EQ(list.ListIndex(), -1) << index;
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->selectionModel()->hasSelection()) << index;
        // Read again after the events, to show that the view's own update does not write another
        // index back.
        EXPECT_EQ(list.ListIndex(), -1) << index;
    }
}

}  // namespace
}  // namespace tessarin

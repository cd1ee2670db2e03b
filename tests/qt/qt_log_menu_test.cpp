// Lines wider than the Qt list: Ctrl+C, the context menu's Copy, Copy All and Save Log..., and
// the tooltip that shows a cut line whole. The menu is the real one; the file is named by the
// window's scripted prompt.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <fstream>
#include <functional>
#include <iterator>

#include "app/log_export.h"
#include "app/qt/log_list_view.h"
#include "app/qt/qt_form_window.h"
#include "qt_test_support.h"

namespace tessarin {
namespace {

using qt_test::Control;

// Runs `act` on the first widget of type T that becomes the active popup or modal widget. It
// keeps looking for a minute, as a loaded machine may be slow; should nothing come, whatever
// is up is closed so that the test fails instead of hanging.
template <typename T>
void WhenUp(std::function<void(T*)> act, QDeadlineTimer deadline = QDeadlineTimer(60000)) {
    // Each try is a fresh 10 ms timer, so the nested event loop of a menu or dialog can run it.
    // The deadline is handed on with each retry; a default one would start the minute again every
    // time.
    QTimer::singleShot(10, [act, deadline] {
        // A popup is looked for before a modal widget, because a menu can be open on top of a
        // dialog.
        QWidget* up = QApplication::activePopupWidget();
        if (up == nullptr) up = QApplication::activeModalWidget();
        // The cast gives null both when nothing is up and when the widget is of another type, and
        // either way the search goes on.
        if (auto* widget = qobject_cast<T*>(up)) return act(widget);
        if (!deadline.hasExpired()) return WhenUp<T>(act, deadline);
        ADD_FAILURE() << "the awaited menu or dialog never came up";
        if (up != nullptr) up->close();
    });
}

// The defaulted comparison lets a test check a whole menu at once: texts, enabled states and
// order.
struct MenuItem {
    std::string text;
    bool enabled;
    bool operator==(const MenuItem&) const = default;
};

// Each test starts with a session that has loaded and done one Read on a simulated bus, so the log
// already holds one line far wider than the list. The tests then act on the real list view and
// compare the results with lines_, the copy of the log taken in SetUp.
class QtLogMenuTest : public testing::Test {
protected:
    void SetUp() override {
        sim::BusSpec bus = sim::BusWith(1, true, 0x68);
        std::string& path = bus.interfaces.back().path;
        // The padding goes in before the "#{" of the last interface's path, which makes the path
        // 3000 characters longer and leaves its tail as it was.
        path.insert(path.find("#{"), std::string(3000, 'p'));
        // The log shows a path indented by four spaces, and the search for the row below needs the
        // exact text.
        longLine_ = "    " + path;
        sim::Bus::Current().Reset(bus);
        session_ = qt_test::Toolkit().MakeSession(ApiSystemLookup());
        session_->Load();
        session_->ClickRead();
        QCoreApplication::processEvents();  // the view follows the newest line, before the user acts
        view_ = Control<LogListView>("lstResults");
        ASSERT_NE(view_, nullptr);
        lines_ = session_->LogLines();
        const auto found = std::find(lines_.begin(), lines_.end(), longLine_);
        ASSERT_NE(found, lines_.end());
        longRow_ = static_cast<int>(found - lines_.begin());
        QGuiApplication::clipboard()->clear();
    }
    // The session goes first, while the bus it worked on still has its devices.
    void TearDown() override {
        session_.reset();
        sim::Bus::Current().Reset({});
    }

    // Scrolling matters as well as selecting: the tooltip test takes the row's rectangle and needs
    // it inside the viewport.
    void SelectRow(int row) {
        const QModelIndex index = view_->model()->index(row, 0);
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view_->scrollTo(index, QAbstractItemView::PositionAtTop);
    }

    // Opens the list's context menu from the keyboard, notes its items and chooses one.
    std::vector<MenuItem> ChooseFromMenu(const std::string& text) {
        std::vector<MenuItem> items;
        bool shown = false;
        // This must be armed before the event is sent, since the menu holds up sendEvent until it
        // closes. By then the callback has filled the locals it captured by reference.
        WhenUp<QMenu>([&](QMenu* menu) {
            shown = true;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                items.push_back({action->text().toStdString(), action->isEnabled()});
                // A disabled item is listed but not chosen, so asking for one closes the menu
                // without running anything.
                if (action->text().toStdString() == text && action->isEnabled()) chosen = action;
            }
            if (chosen == nullptr) return menu->close(), void();
            // Return triggers the active item, so the choice takes the same way as a user's at the
            // keyboard.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), view_->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(view_, &event);
        EXPECT_TRUE(shown) << "no menu came up";
        return items;
    }

    std::string Clipboard() const { return QGuiApplication::clipboard()->text().toStdString(); }

    std::unique_ptr<FormSession> session_;
    LogListView* view_ = nullptr;
    std::vector<std::string> lines_;
    std::string longLine_;
    int longRow_ = -1;
};

TEST_F(QtLogMenuTest, CtrlCCopiesTheSelectedLineWhole) {
    SelectRow(longRow_);
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), longLine_);
    // The copy must leave the selection where it was.
    EXPECT_EQ(session_->SelectedLogIndex(), longRow_);
}

TEST_F(QtLogMenuTest, TheMenuOffersCopyAndCopyAll) {
    SelectRow(longRow_);
    const std::vector<MenuItem> all = {{"Copy", true}, {"Copy All", true}, {"Save Log...", true}};
    EXPECT_EQ(ChooseFromMenu("Copy"), all);
    EXPECT_EQ(Clipboard(), longLine_);
    EXPECT_EQ(ChooseFromMenu("Copy All"), all);
    EXPECT_EQ(Clipboard(), AllLogText(lines_));

    // With no row selected, Copy is disabled while the other two items stay available.
    view_->selectionModel()->clear();
    // The clipboard still holds the text of Copy All, which would hide whether the disabled Copy
    // had done anything.
    QGuiApplication::clipboard()->clear();
    const std::vector<MenuItem> noCopy = {{"Copy", false}, {"Copy All", true}, {"Save Log...", true}};
    EXPECT_EQ(ChooseFromMenu("Copy"), noCopy);
    EXPECT_EQ(Clipboard(), "");
}

TEST_F(QtLogMenuTest, SaveLogWritesEveryLineAndSaysWhyWhenItCannot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* window = dynamic_cast<QtFormWindow*>(qt_test::FormWindow());
    ASSERT_NE(window, nullptr);
    QString target = dir.filePath("log.txt");
    // The prompt captures target by reference, so giving target a new value below changes the
    // answer without setting a new prompt.
    window->OnSaveLogPrompt([&] { return std::optional<QString>(target); });

    ChooseFromMenu("Save Log...");
    // Binary mode keeps line ends as they are, so the file is compared byte for byte.
    std::ifstream in(target.toStdString(), std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, AllLogText(lines_));
    EXPECT_TRUE(session_->MessageBoxes().empty());

    // The folder does not exist, so opening the file fails, and the message must name both the
    // path and the system's reason.
    target = dir.filePath("no such folder/log.txt");
    ChooseFromMenu("Save Log...");
    const auto boxes = session_->MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save Log");
    EXPECT_NE(boxes[0].text.find(target.toStdString()), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("No such file or directory"), std::string::npos) << boxes[0].text;
    // The failure is told in the message box alone and adds no line to the log.
    EXPECT_EQ(session_->LogLines(), lines_);

    // A dismissed prompt saves nothing and says nothing.
    window->OnSaveLogPrompt([] { return std::optional<QString>(); });
    ChooseFromMenu("Save Log...");
    // The count is still 1, from the failed save before.
    EXPECT_EQ(session_->MessageBoxes().size(), 1u);
}

TEST_F(QtLogMenuTest, ACutLineShowsWholeInItsTooltipAndAShortOneHasNone) {
    const auto tooltipAt = [this](int row) {
        SelectRow(row);
        // Item rectangles are in viewport coordinates, so the help event goes to the viewport and
        // not to the view.
        const QPoint at = view_->visualRect(view_->model()->index(row, 0)).center();
        QHelpEvent event(QEvent::ToolTip, at, view_->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view_->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The short row is asked first, while no tooltip from the long row can still be showing.
    const int shortRow = static_cast<int>(std::find(lines_.begin(), lines_.end(), "GetHidGuid") - lines_.begin());
    EXPECT_EQ(tooltipAt(shortRow), "");
    EXPECT_EQ(tooltipAt(longRow_), longLine_);
}

}  // namespace
}  // namespace tessarin

// Performing a scenario's actions on the window, and writing the transcript.
#include "scenario_runner.h"

#include <nlohmann/json.hpp>

#include "log/number_text.h"

namespace tessarin {
namespace {

using Json = nlohmann::ordered_json;

// The first action (nested ones included) that needs the bus, or null.
const Action* FirstBusAction(const std::vector<Action>& actions) {
    // Depth-first in scenario order: an action is tested before the ones in its during list, and
    // those before the next sibling, so the action returned is the earliest one as written. A
    // click at index 0 with an unplug inside it is found ahead of a plug at index 1. An empty list
    // ends the recursion with null.
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Unplug || action.kind == Action::Kind::Plug) return &action;
        if (const Action* inner = FirstBusAction(action.during)) return inner;
    }
    return nullptr;
}

// Lives for one RunScenario call and keeps references to the scenario, session and result, so all
// three must outlive it. Notes go straight into the result that RunScenario returns. hooks_ may be
// null.
class Performer {
public:
    Performer(const Scenario& scenario, FormSession& session, BusHooks* hooks, RunResult& result)
        : scenario_(scenario), session_(session), hooks_(hooks), result_(result) {}

    // Also called from the timer callback in Click, so an action can be performed while an outer
    // click is still in progress.
    void Perform(const Action& action) {
        switch (action.kind) {
        case Action::Kind::Write:
        case Action::Kind::Read:
            Click(action);
            break;
        case Action::Kind::Close:
            session_.Close();
            break;
        case Action::Kind::Select:
            for (const auto& [group, index] : action.selections) session_.SelectOption(group, index);
            break;
        case Action::Kind::Clear:
            // Index -1 stands for no option selected, the same value that SelectionJson later
            // prints as null.
            session_.SelectOption(action.group, -1);
            break;
        case Action::Kind::Unplug:
            // RunScenario refuses bus actions without hooks before any action runs.
            if (hooks_ == nullptr) break;
            // An interface that is absent gives a note, not an error: the run goes on with the
            // next action.
            if (!hooks_->Unplug(action.interfaceIndex))
                Note(action.place + ".unplug: no interface " + std::to_string(action.interfaceIndex) +
                     " on the bus at this moment; nothing unplugged");
            break;
        case Action::Kind::Plug:
            if (hooks_ != nullptr) hooks_->Plug(*action.plugged);
            break;
        }
    }

private:
    void Click(const Action& action) {
        const bool write = action.kind == Action::Kind::Write;
        // Zero means that nothing is to happen during a wait, so no callback is installed.
        if (action.duringWait == 0) {
            write ? session_.ClickWrite() : session_.ClickRead();
            return;
        }
        bool ran = false;
        int waits = 0;
        // The callback captures this function's locals by reference and runs inside the click
        // below. With duringWait 2 and a command that makes three waits, the inner actions run
        // when armCount is 2, and waits ends at 3.
        session_.OnTimerArmed([&](int armCount) {
            waits = armCount;
            if (armCount != action.duringWait || ran) return;
            // Set before the loop, because an inner action may itself arm a timer and come back
            // here before the loop is done.
            ran = true;
            for (const Action& inner : action.during) Perform(inner);
        });
        write ? session_.ClickWrite() : session_.ClickRead();
        // The callback must be removed before ran and waits go out of scope; a later wait would
        // otherwise write to dead locals.
        session_.OnTimerArmed({});
        // With duringWait 3 and a single wait, the note reports 1 settle delay and the inner
        // actions are skipped.
        if (!ran)
            Note(action.place + (write ? ".write" : ".read") + ".duringWait: the command made " +
                 std::to_string(waits) + " settle delay(s), so its \"do\" actions did not run");
    }

    void Note(std::string line) { result_.notes.push_back(scenario_.fileName + ": " + std::move(line)); }

    const Scenario& scenario_;
    FormSession& session_;
    BusHooks* hooks_;
    RunResult& result_;
};

std::string BytesText(const std::uint8_t* data, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // The space goes before every byte but the first, so there is none at the end; a count of
        // zero gives an empty string.
        if (i > 0) text += ' ';
        text += HexByte(data[i]);
    }
    return text;
}

Json SelectionJson(int index) { return index >= 0 ? Json(index) : Json(nullptr); }

}  // namespace

RunResult RunScenario(const Scenario& scenario, FormSession& session, BusHooks* hooks) {
    RunResult result;
    if (!hooks) {
        // Checked over the whole scenario before the window loads, so a refused scenario leaves
        // the session untouched and only the error is set.
        if (const Action* action = FirstBusAction(scenario.actions)) {
            result.error = scenario.fileName + ": " + action->place +
                           (action->kind == Action::Kind::Unplug ? ".unplug" : ".plug") +
                           ": not available on a real platform";
            return result;
        }
    }
    if (hooks) hooks->Apply(scenario.bus);

    session.Load();
    Performer performer(scenario, session, hooks, result);
    Transcript& t = result.transcript;
    std::size_t boxesSeen = 0;
    // The session's list of boxes grows over the run, and boxesSeen marks how far it has been
    // copied. If it holds two boxes after action 0 and three after action 1, the first two get
    // index 0 and the third gets 1. Boxes from actions nested in a wait get the index of the outer
    // action.
    auto collectBoxes = [&](int actionIndex) {
        const auto boxes = session.MessageBoxes();
        for (; boxesSeen < boxes.size(); ++boxesSeen) t.messageBoxes.push_back({boxes[boxesSeen], actionIndex});
    };
    for (std::size_t i = 0; i < scenario.actions.size(); ++i) {
        // A close inside a wait ended the window: what follows would act on nothing, and the
        // toolkits would not agree on what a select does to a closed window.
        if (session.Form().Unloaded()) break;
        performer.Perform(scenario.actions[i]);
        collectBoxes(static_cast<int>(i));
    }
    // Every run ends with the window unloaded; a box of that last close would count as one
    // more action.
    if (!session.Form().Unloaded()) session.Close();
    // With three actions the indexes are 0 to 2, so a box from the final close gets 3.
    collectBoxes(static_cast<int>(scenario.actions.size()));

    // Read only after the window has closed, so log lines and bus calls made by the close are part
    // of the transcript.
    t.log = session.LogLines();
    t.selectedLogIndex = session.SelectedLogIndex();
    t.textMsg = session.TextMsg();
    t.kbType = session.Selection(OptionGroupName::OptionKBType);
    t.osPlatform = session.Selection(OptionGroupName::OptionOSPlatform);
    t.configReport = session.Form().Report();
    t.deviceDetected = session.Form().DeviceDetected();
    if (hooks) t.bus = hooks->Record();
    t.unloaded = session.Form().Unloaded();
    return result;
}

std::string TranscriptJson(const Transcript& t) {
    // ordered_json prints keys in the order they are inserted, so the order of the assignments
    // below is the order of the output.
    Json json;
    json["log"] = t.log;
    json["selectedLogIndex"] = t.selectedLogIndex;
    json["textMsg"] = t.textMsg;
    json["selection"] =
        Json{{"OptionKBType", SelectionJson(t.kbType)}, {"OptionOSPlatform", SelectionJson(t.osPlatform)}};
    Json boxes = Json::array();
    for (const ShownMessageBox& shown : t.messageBoxes) {
        boxes.push_back(Json{{"title", shown.box.title},
                             {"text", shown.box.text},
                             {"buttons", shown.box.buttons},
                             {"icon", shown.box.icon},
                             {"action", shown.action}});
    }
    json["messageBoxes"] = boxes;
    json["configReport"] = BytesText(t.configReport.data(), t.configReport.size());
    json["deviceDetected"] = t.deviceDetected;
    if (t.bus) {
        // Made as an array explicitly: with no records it prints as [], where a default Json would
        // print as null.
        Json reports = Json::array();
        for (const auto& r : t.bus->featureReports) {
            reports.push_back(Json{{"interface", r.interface},
                                   {"direction", r.set ? "set" : "get"},
                                   {"length", r.length},
                                   {"bytes", BytesText(r.bytes.data(), r.bytes.size())},
                                   {"ok", r.ok}});
        }
        json["featureReports"] = reports;
        Json calls = Json::array();
        for (const auto& call : t.bus->calls) calls.push_back(Json{{"function", call.function}, {"ok", call.ok}});
        json["calls"] = calls;
        Json keyboards = Json::array();
        for (const auto& kb : t.bus->keyboards)
            keyboards.push_back(Json{{"interface", kb.interface}, {"config", kb.config}});
        json["keyboards"] = keyboards;
        json["openHandles"] = t.bus->openHandles;
        json["violations"] = t.bus->violations;
    }
    json["unloaded"] = t.unloaded;
    // Paths and system texts of a real platform are ANSI, not always UTF-8: replace, never throw.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tessarin

// "Actions.cfg" as the game reads it at start-up and writes it at shut-down. What the input task
// writes after reading a file must read back to the same bindings: a binding never drifts or is
// lost between two runs of the game, also after the options gave an action a pad control or a key;
// and every action the file names stands in the action map.

#include "Framework/PLog.h"
#include "Framework/PMMObject.h"
#include "FuzzSupport.h"
#include "Input/ActionsFile.h"
#include "Input/NInput.h"
#include "Input/PadNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CPLog::Instance().SetSink(nullptr);
    kxfuzz::GameRoot& root = kxfuzz::GameRoot::Get();
    root.Clear();
    root.Write("Actions.cfg", data, size);

    std::vector<Input::ActionLine> lines;
    if (Input::ReadActionsFile("Actions.cfg", lines) < 0) std::abort();
    {
        CPSmartPtr<CNInput> input(new CNInput());
        if (input->LoadActions("Actions.cfg") < 0) std::abort();
        // Every action the file names is in the action map, also one that only number lines bind.
        for (const Input::ActionLine& line : lines) {
            if (!input->FindAction(line.action)) {
                std::fprintf(stderr, "action \"%s\" is not in the action map\n", line.action.c_str());
                std::abort();
            }
        }
        const std::string first = input->FormatActions();
        if (!input->SaveActions("Actions.cfg")) std::abort();
        if (input->LoadActions("Actions.cfg") < 0) std::abort();
        const std::string second = input->FormatActions();
        if (first != second) {
            std::fprintf(stderr, "Actions.cfg changed when read back:\n%s\n----\n%s\n", first.c_str(), second.c_str());
            std::abort();
        }
        // The options' rebinding, as the file's own texts choose it: a pad control and a key
        // given to the first action's and the first pad line's second texts.
        std::string actionText, padText;
        if (!input->GetActionOrder().empty()) {
            if (const CNActionBinding* b = input->FindAction(input->GetActionOrder().front()))
                actionText = b->secondText;
        }
        if (!input->GetPadBindings().empty()) padText = input->GetPadBindings().front().binding.secondText;
        const int control = static_cast<int>(size % (Input::kPadAxisControlFirst + Input::kPadAxisControlCount));
        const std::string& padName = Input::PadControlName(control);
        input->SetActionKey(actionText, padName.empty() ? "Pad A" : padName);
        input->SetActionKey(padText, "Space");
        input->SetActionKey(padText, "Pad RT");
        const std::string rebound = input->FormatActions();
        if (!input->SaveActions("Actions.cfg")) std::abort();
        if (input->LoadActions("Actions.cfg") < 0) std::abort();
        const std::string again = input->FormatActions();
        if (rebound != again) {
            std::fprintf(stderr, "Rebound Actions.cfg changed when read back:\n%s\n----\n%s\n", rebound.c_str(),
                         again.c_str());
            std::abort();
        }
    }
    IPMMObject::CollectGarbage();
    IPMMObject::CollectGarbage();
    return 0;
}

#include "Script/PScriptManager.h"

#include "Framework/PLog.h"
#include "Framework/PTextReader.h"
#include "Framework/StringUtils.h"
#include "Script/ScriptText.h"

#include <algorithm>
#include <unordered_map>

CPScriptManager* CPScriptManager::s_instance = nullptr;

CPScriptManager::CPScriptManager() {
    s_instance = this;
    SetCommandRouter(this);
}

CPScriptManager::~CPScriptManager() {
    for (auto& entry : m_scripts)
        if (entry.second) entry.second->SendReleaseAll();
    m_categories.clear();
    m_scripts.clear();
    if (GetCommandRouter() == this) SetCommandRouter(nullptr);
    if (s_instance == this) s_instance = nullptr;
}

bool CPScriptManager::LoadScriptList() {
    std::vector<std::string> lines;
    if (!ReadTextFileLines("Data\\Scripts\\list.dat", lines)) return false;

    // Each line builds a script state, and a state replaced by a later line of the same name is
    // freed only by the collector after the list is read: a list naming one script a hundred
    // thousand times would fill the scripts' memory and hold start-up for minutes. Lines past
    // the bounds are refused, with one line in the log.
    std::size_t entries = 0, refused = 0;
    std::unordered_map<std::string, std::size_t> loads;
    for (const std::string& line : lines) {
        if (entries >= kMaxScriptListEntries) {
            ++refused;
            continue;
        }
        std::vector<std::string> tokens = Script::SplitText(line, " ");
        std::string name = tokens.empty() ? std::string() : tokens[0];
        const std::string kindWord = tokens.size() > 1 ? tokens[1] : std::string();
        std::vector<std::string> categories;
        for (std::size_t i = 2; i < tokens.size(); ++i) categories.push_back(Lowered(Trimmed(tokens[i])));
        Trim(name);
        ToLower(name);
        if (++loads[name] > kMaxScriptListRepeats) {
            ++refused;
            continue;
        }
        ++entries;

        CPSmartPtr<CPLuaScript> script(new CPLuaScript());
        if (kindWord == "t_level")
            script->SetKind(CPLuaScript::KindLevel);
        else if (kindWord == "t_interface")
            script->SetKind(CPLuaScript::KindInterface);
        else if (kindWord == "t_system")
            script->SetKind(CPLuaScript::KindSystem);

        // A missing script file ends the list; the scripts entered so far stay.
        if (script->Load(name) < 0) {
            ReportRefused(refused);
            return false;
        }

        auto existing = m_scripts.find(name);
        if (existing != m_scripts.end()) {
            // The earlier script of this name is released: its category entries must go with it.
            CPLuaScript* old = existing->second.Get();
            if (old != script.Get()) ForgetInCategories(old);
            existing->second = script;
        } else {
            m_scripts.insert(name, script);
        }
        for (const std::string& category : categories) m_categories[category].push_back(script.Get());
    }
    ReportRefused(refused);
    return true;
}

void CPScriptManager::ReportRefused(std::size_t refused) {
    if (refused == 0) return;
    CPLog::Instance().Print(0,
                            "Data\\Scripts\\list.dat: %zu lines refused: the list loads at most %zu scripts, each "
                            "name at most %zu times\n",
                            refused, kMaxScriptListEntries, kMaxScriptListRepeats);
}

void CPScriptManager::ForgetInCategories(const CPLuaScript* script) {
    for (auto& entry : m_categories) {
        auto& list = entry.second;
        list.erase(std::remove(list.begin(), list.end(), script), list.end());
    }
}

SPCommand CPScriptManager::MakeCommand(const std::string& command, const std::string& params) {
    return SPCommand{command, Script::SplitText(params, ",")};
}

void CPScriptManager::Deliver(CPLuaScript* script, const SPCommand& command) {
    if (script && script->IsRunning()) script->QueueCommand(command);
}

void CPScriptManager::SendCommandByName(const std::string& name, const std::string& command,
                                        const std::string& params) {
    auto it = m_scripts.find(name);
    if (it == m_scripts.end()) return;
    Deliver(it->second.Get(), MakeCommand(command, params));
}

void CPScriptManager::SendCommandByCategory(const std::string& category, const std::string& command,
                                            const std::string& params) {
    auto it = m_categories.find(category);
    if (it == m_categories.end()) return;
    const SPCommand built = MakeCommand(command, params);
    // Delivering only queues the command (no script runs from here), so the list cannot change
    // under the walk.
    for (CPLuaScript* script : it->second) Deliver(script, built);
}

void CPScriptManager::SendCommandByObject(IPMMObject* script, const std::string& command, const std::string& params) {
    SendCommandByObject(CPSmartPtr<CPLuaScript>(dynamic_cast<CPLuaScript*>(script)), command, params);
}

void CPScriptManager::SendCommandByObject(CPSmartPtr<CPLuaScript> script, const std::string& command,
                                          const std::string& params) {
    if (!script) return;
    Deliver(script.Get(), MakeCommand(command, params));
}

CPSmartPtr<CPLuaScript> CPScriptManager::GetScript(const std::string& name) const {
    auto it = m_scripts.find(name);
    if (it == m_scripts.end()) return CPSmartPtr<CPLuaScript>();
    return it->second;
}

std::vector<CPLuaScript*> CPScriptManager::GetCategory(const std::string& category) const {
    auto it = m_categories.find(category);
    if (it == m_categories.end()) return {};
    return it->second;
}

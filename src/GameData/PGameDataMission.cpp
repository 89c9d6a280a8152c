// Mission descriptions: the checkpoints' numbers and enemy sources of the level being played.

#include <climits>
#include <cstdint>

#include "Framework/LoadFaults.h"
#include "Framework/PLog.h"
#include "Framework/PStringSplitter.h"
#include "Framework/PTextReader.h"
#include "GameData/PGameData.h"
#include "Platform/System/NumberText.h"

namespace {

// The tokens of a line split at single spaces (quotes kept together); missing ones read as "".
class Tokens {
public:
    Tokens(const std::string& line, const char* separator) {
        CPStringSplitter splitter(line, separator, true);
        std::string token;
        while (splitter.NextToken(token)) m_tokens.push_back(token);
    }
    const std::string& operator[](std::size_t i) const {
        static const std::string kEmpty;
        return i < m_tokens.size() ? m_tokens[i] : kEmpty;
    }
    std::size_t Size() const { return m_tokens.size(); }

private:
    std::vector<std::string> m_tokens;
};

SPCheckpointInfo ParseCheckpointLine(const std::string& line, CPLoadFaults& faults) {
    const Tokens t(line, " ");
    SPCheckpointInfo info;
    info.value1 = faults.Float(t[0], 1);
    info.value2 = faults.Int(t[1], 2);
    info.value3 = faults.Int(t[2], 3);
    info.value4 = faults.Int(t[3], 4);
    info.enemyKinds = ParseWeightedNames(t[4]);
    info.bonusChance = faults.Int(t[5], 6);
    info.bonusKinds = ParseWeightedNames(t[6]);
    return info;
}

} // namespace

std::vector<SPWeightedName> ParseWeightedNames(const std::string& text) {
    std::vector<SPWeightedName> names;
    if (text.empty()) return names;
    const Tokens items(text, ";");
    // Kept in 64 bits and held to the int range, so hostile weights cannot overflow the sum.
    std::int64_t from = 0;
    for (std::size_t i = 0; i < items.Size(); ++i) {
        const Tokens parts(items[i], ",");
        std::int64_t to = from + Platform::ParseInt(parts[1]);
        if (to > INT_MAX) to = INT_MAX;
        if (to < INT_MIN) to = INT_MIN;
        names.push_back({parts[0], static_cast<int>(from), static_cast<int>(to)});
        from = to;
    }
    return names;
}

bool CPGameData::LoadMissionInfo(const std::string& name, const SPNamedPositions* namedPositions) {
    checkpointInfos.clear();
    std::vector<std::string> lines;
    if (!ReadTextFileLines("Data\\Levels\\" + name, lines)) {
        CPLog::Instance().Print(0, "Mission file \"Data\\Levels\\%s\" cannot be read; the level has no checkpoints\n",
                                name.c_str());
        return false;
    }

    // Fields that are no number are told once for the file, with the first of them.
    CPLoadFaults faults("Mission file", "Data\\Levels\\" + name);
    std::size_t i = 0;
    for (; i < lines.size() && lines[i] != "sources"; ++i) {
        faults.SetPlace("checkpoint " + std::to_string(i + 1));
        checkpointInfos.push_back(ParseCheckpointLine(lines[i], faults));
    }

    enemySources.clear();
    // The level's table is copied once, so the sources do not depend on it changing later.
    const SPNamedPositions positions = namedPositions ? *namedPositions : SPNamedPositions{};
    for (++i; i < lines.size(); ++i) {
        const Tokens t(lines[i], " ");
        SPEnemySource source;
        const auto found = positions.find(t[0]);
        if (found != positions.end()) source.position = found->second;
        source.kindFlag = t[2] != "0";
        faults.SetPlace("source \"" + t[1] + "\"");
        source.value = faults.Float(t[3], 4);
        source.enemyKinds = ParseWeightedNames(t[4]);
        enemySources[t[1]].push_back(std::move(source));
    }
    return true;
}

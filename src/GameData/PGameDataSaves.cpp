// Save games: writing, choosing a slot, loading and listing.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Framework/PFileReader.h"
#include "Framework/PFileWriter.h"
#include "Framework/PLog.h"
#include "GameData/PGameData.h"
#include "GameData/PSaveFile.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/LocalTime.h"
#include "Platform/System/NumberText.h"
#include "Platform/System/Paths.h"

namespace {

// Only slots 0 to 2 are picked by ChooseSaveSlot or taken as fallbacks by SaveGame;
// GetSaveProfileName lists slots 0 to 5.
constexpr int kChosenSlotCount = 3;
constexpr int kListedSlotCount = 6;

std::string SavePath(const std::string& fileName) { return "DATA\\Saves\\" + fileName; }

// Slot 2 gives "save2.sav"; ReadSave takes the slot back from the text after the first four
// characters.
std::string SlotFileName(int slot) { return Platform::FormatC("save%d.sav", slot); }

// The bytes of a save; nothing when it is missing or empty, which both mean a free slot.
std::optional<std::vector<std::uint8_t>> ReadSaveBytes(const std::string& path) {
    CPFileReader reader(path);
    if (reader.Load() != S_OK || reader.GetDataSize() == 0) return std::nullopt;
    // The bytes are copied out so they outlive the reader that loaded them.
    return std::vector<std::uint8_t>(reader.GetData(), reader.GetData() + reader.GetDataSize());
}

// Eight 16-bit fields, each written as its low byte then its high byte, 16 bytes in all; a minute
// of 59 goes out as 59, 0.
void WriteTime(CPFileWriter& out, const Platform::LocalTime& t) {
    for (std::uint16_t field : {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds}) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(field >> 8)};
        out.WriteBytes(b, 2);
    }
}

// Stores the float's bit pattern, not a converted number: 1.0f goes out as the int 0x3F800000. The
// assertion makes sure both types have the same size before memcpy moves the bits across.
void WriteFloat(CPFileWriter& out, float value) {
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    out.WriteInt(static_cast<int>(bits));
}

} // namespace

// A name is refused if it is empty or holds "..", a slash, a backslash, a colon or a NUL, so it
// cannot point into another folder or drive; "a:b" fails on the colon, "..x" on the dots.
bool CPGameData::IsPlainSaveName(std::string_view fileName) {
    if (fileName.empty() || fileName.find("..") != std::string_view::npos) return false;
    for (char c : fileName) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

bool CPGameData::WriteSave(const std::string& fileName) {
    if (!IsPlainSaveName(fileName)) {
        CPLog::Instance().Print(0, "Save refused: \"%s\" is not a plain file name\n", fileName.c_str());
        return false;
    }
    // Fields are written back to back in this fixed order with no tags, so moving or adding one
    // changes the file layout.
    CPFileWriter out(SavePath(fileName));
    out.WriteString(profileName);
    out.WriteString(playerName);
    // The write time is what ChooseSaveSlot compares once every chosen slot is taken.
    WriteTime(out, Platform::GetLocalTime());
    out.WriteInt(racesPassed);
    out.WriteInt(points);
    out.WriteInt(lastLevelSelected);
    out.WriteInt(lastCarSelected);
    for (const SPMissionRecord& record : missionRecords) {
        WriteFloat(out, record.bestTime);
        out.WriteInt(record.bestPlace);
        out.WriteInt(record.recordCount);
        // A ghost stem without samples is not a ghost: it is stored as none.
        const int count = static_cast<int>(record.ghostSamples.size());
        out.WriteInt(count);
        // A mission without a ghost takes four ints; the model name and the raw sample bytes
        // follow only when the count is above zero.
        if (count == 0) continue;
        out.WriteString(record.ghostModel);
        for (const SPGhostSample& sample : record.ghostSamples)
            out.WriteBytes(sample.bytes.data(), static_cast<int>(sample.bytes.size()));
    }
    // One value per entry of kAchievementNames, in table order and with no count, so the table's
    // length fixes how many are written; the two index lists below do carry a count.
    for (std::string_view name : kAchievementNames) out.WriteInt(achievementValues[std::string(name)]);
    out.WriteInt(static_cast<int>(gotAchievements.size()));
    for (int index : gotAchievements) out.WriteInt(index);
    out.WriteInt(static_cast<int>(unlockedAchievements.size()));
    for (int index : unlockedAchievements) out.WriteInt(index);
    out.WriteInt(respawnUsed ? 1 : 0);
    for (bool flag : helperFlags) out.WriteInt(flag ? 1 : 0);

    std::string error;
    // The save only counts as written once Save succeeds; on failure the writer's reason is logged
    // and false is returned.
    if (out.Save(&error) != S_OK) {
        CPLog::Instance().Print(0, "Cannot write %s: %s\n", out.GetPath().c_str(), error.c_str());
        return false;
    }
    return true;
}

bool CPGameData::ReadSave(const std::string& fileName) {
    if (!IsPlainSaveName(fileName)) {
        CPLog::Instance().Print(0, "Load refused: \"%s\" is not a plain file name\n", fileName.c_str());
        return false;
    }
    const std::string path = SavePath(fileName);
    const std::optional<std::vector<std::uint8_t>> bytes = ReadSaveBytes(path);
    // A missing or empty file fails quietly, since it is a free slot; only a file that exists but
    // does not parse is logged, with the byte where parsing stopped.
    if (!bytes) return false;
    SPSaveParseError error;
    std::optional<SPSaveFile> file = ParseSaveFile(bytes->data(), bytes->size(), &error);
    if (!file) {
        CPLog::Instance().Print(0, "Save %s not loaded: %s cut short or corrupt at byte %zu\n", path.c_str(),
                                error.what.c_str(), error.offset);
        return false;
    }

    // The profile is reset before any field is copied, so the values copied below are the ones
    // that remain.
    ResetProfile(file->profileName);
    // Slot names are "save<n>.sav": dropping the first four characters of "save2.sav" leaves
    // "2.sav" for ParseInt. A name of four characters or fewer sets slot 0.
    saveSlot = fileName.size() > 4 ? Platform::ParseInt(std::string_view(fileName).substr(4)) : 0;
    playerName = file->playerName;
    racesPassed = file->racesPassed;
    points = file->points;
    lastLevelSelected = file->lastLevelSelected;
    lastCarSelected = file->lastCarSelected;
    for (std::size_t i = 0; i < missionRecords.size(); ++i) {
        SPMissionRecord& record = missionRecords[i];
        SPSavedMission& saved = file->missions[i];
        record.bestTime = saved.bestTime;
        record.bestPlace = saved.bestPlace;
        record.recordCount = saved.recordCount;
        // Without a ghost in the file the level keeps the samples it had.
        if (saved.ghostCount == 0) continue;
        record.ghostModel = std::move(saved.ghostModel);
        record.ghostSamples = std::move(saved.ghostSamples);
    }
    // Counters are matched to names by their position in kAchievementNames, the order WriteSave
    // writes them in.
    for (std::size_t i = 0; i < kAchievementNames.size(); ++i)
        achievementValues[std::string(kAchievementNames[i])] = file->achievementCounters[i];
    gotAchievements = std::move(file->gotAchievements);
    unlockedAchievements = std::move(file->unlockedAchievements);
    respawnUsed = file->respawnUsed;
    helperFlags = file->helperFlags;
    return true;
}

int CPGameData::ChooseSaveSlot() const {
    // A save whose time cannot be read counts as the earliest, so it is replaced first, but only
    // once no slot is free.
    auto savedAt = [](const std::vector<std::uint8_t>& bytes) {
        const std::optional<SPSaveHeader> header = ParseSaveHeader(bytes.data(), bytes.size());
        return header ? header->savedAt : Platform::LocalTime{};
    };
    // candidate starts at slot 0's own save time so that a later slot saved earlier can take its
    // place; chosen starts at 0 to match. If slot 0 is free, the loop returns 0 at once.
    Platform::LocalTime candidate{};
    int chosen = 0;
    if (auto first = ReadSaveBytes(SavePath(SlotFileName(0)))) candidate = savedAt(*first);
    for (int slot = 0; slot < kChosenSlotCount; ++slot) {
        const std::optional<std::vector<std::uint8_t>> bytes = ReadSaveBytes(SavePath(SlotFileName(slot)));
        // The first free slot wins outright: with slot 0 taken and slot 1 free, 1 is returned
        // without looking at slot 2. With all three taken, the earliest save is replaced.
        if (!bytes) return slot;
        const Platform::LocalTime time = savedAt(*bytes);
        if (SavedEarlier(time, candidate)) {
            candidate = time;
            chosen = slot;
        }
    }
    return chosen;
}

bool CPGameData::SaveGame() {
    // -1 means this career has no slot yet; once one is set, later saves overwrite that same slot.
    if (saveSlot == -1) saveSlot = ChooseSaveSlot();
    if (WriteSave(SlotFileName(saveSlot))) return true;
    // The slot cannot be written (a folder or a device under its name, a file that may not be
    // replaced; the writer has logged why): the career goes to the next free slot rather than
    // being lost. A slot holding another career is never taken.
    const int failed = saveSlot;
    for (int slot = 0; slot < kChosenSlotCount; ++slot) {
        // Taken slots are skipped so that another career's save is never overwritten.
        if (slot == failed || ReadSaveBytes(SavePath(SlotFileName(slot)))) continue;
        if (Platform::GamePaths().Resolve(SavePath(SlotFileName(slot))) &&
            !Platform::GamePaths().ResolveFile(Platform::GamePath(SavePath(SlotFileName(slot)))))
            continue; // not a file either: it would fail the same way
        if (!WriteSave(SlotFileName(slot))) continue;
        CPLog::Instance().Print(0, "Save slot %d cannot be written; the game was saved in slot %d instead\n", failed,
                                slot);
        Platform::ForgetFailedGameWrite(SavePath(SlotFileName(failed)));
        // Later saves go straight to the slot that worked.
        saveSlot = slot;
        return true;
    }
    CPLog::Instance().Print(0, "Save slot %d cannot be written and no other slot is free; the game is not saved\n",
                            failed);
    return false;
}

bool CPGameData::DeleteSave(const std::string& fileName) {
    if (!IsPlainSaveName(fileName)) {
        CPLog::Instance().Print(0, "Delete refused: \"%s\" is not a plain file name\n", fileName.c_str());
        return false;
    }
    // Saving a writer with nothing written leaves the file empty, and an empty save reads as a
    // free slot in ReadSaveBytes and GetSaveProfileName.
    CPFileWriter out("data\\saves\\" + fileName);
    std::string error;
    if (out.Save(&error) != S_OK) {
        CPLog::Instance().Print(0, "Cannot empty %s: %s\n", out.GetPath().c_str(), error.c_str());
        return false;
    }
    return true;
}

std::string CPGameData::GetSaveProfileName(int slot) const {
    // Slots up to 5 can be listed, more than the three that SaveGame picks from.
    if (slot < 0 || slot >= kListedSlotCount) return {};
    CPFileReader reader(Platform::FormatC("data\\saves\\save%d.sav", slot));
    if (reader.Load() != S_OK || reader.GetDataSize() == 0) return {};
    // The profile name is the first field WriteSave writes, so reading one string is enough; a
    // file too short for it gives an empty name, as a free slot does.
    std::string name = reader.ReadString();
    return reader.IsFailed() ? std::string() : name;
}

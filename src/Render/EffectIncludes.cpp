/*
 * Resolves effect include names to files under Data\Effects, refusing absolute, drive and
 * parent-folder names before reading through CPFileReader.
 */
#include "Render/EffectIncludes.h"

#include "Framework/PFileReader.h"
#include "Platform/Effects/EffectPreprocessor.h"

bool ReadEffectInclude(const std::string& name, std::string& text) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Checks each part between slashes or backslashes: "sub/../x" is refused at its middle part,
    // while "a..b" passes as one part.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    CPFileReader reader("Data\\Effects\\" + name);
    if (FAILED(reader.Load())) return false;
    text.assign(reinterpret_cast<const char*>(reader.GetData()), reader.GetDataSize());
    return true;
}

void InstallEffectIncludes() { Platform::SetEffectIncludeReader(ReadEffectInclude); }

#pragma once
// '#include "name"' in an effect file reads "Data\Effects\name" through the file layer (loose
// files and packs, any letter case). Names that leave the effect folder (absolute, a drive, a
// ".." part) are refused, so an effect can read nothing but other effect files.

#include <string>

bool ReadEffectInclude(const std::string& name, std::string& text);

// Makes ReadEffectInclude the include reader of every effect created from then on (the effect
// manager does it when it is made).
void InstallEffectIncludes();

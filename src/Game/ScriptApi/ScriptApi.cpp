#include "Game/ScriptApi/ScriptApi.h"
#include "Game/ScriptApi/ScriptAchievements.h"
#include "Game/ScriptApi/ScriptAnimation.h"
#include "Game/ScriptApi/ScriptCareer.h"
#include "Game/ScriptApi/ScriptCombat.h"
#include "Game/ScriptApi/ScriptEnemyQueries.h"
#include "Game/ScriptApi/ScriptEngineServices.h"
#include "Game/ScriptApi/ScriptInterface.h"
#include "Game/ScriptApi/ScriptOptions.h"
#include "Game/ScriptApi/ScriptRaceControl.h"
#include "Game/ScriptApi/ScriptRaceHud.h"
#include "Game/ScriptApi/ScriptRecords.h"
#include "Game/ScriptApi/ScriptRoute.h"
#include "Game/ScriptApi/ScriptSaves.h"
#include "Game/ScriptApi/ScriptSceneCamera.h"
#include "Game/ScriptApi/ScriptSceneObjects.h"
#include "Game/ScriptApi/ScriptShop.h"
#include "Game/ScriptApi/ScriptSoundSystem.h"

namespace ScriptApi {

void InstallScriptApi(Script::ScriptFunctionTables& tables) {
    tables.Clear();
    AddObjectAndCommandFunctions(tables);
    AddSceneObjectFunctions(tables);
    AddRecordFunctions(tables);
    AddSaveGameFunctions(tables);
    AddAchievementFunctions(tables);
    AddCareerFunctions(tables);
    AddMissionInfoFunctions(tables);
    AddShopFunctions(tables);
    AddOptionFunctions(tables);
    AddSoundAndSystemFunctions(tables);
    AddEngineServiceFunctions(tables);
    AddAnimationFunctions(tables);
    AddInterfaceFunctions(tables);
    AddRaceControlFunctions(tables);
    AddRaceHudFunctions(tables);
    AddRouteFunctions(tables);
    AddSceneCameraFunctions(tables);
    AddCombatFunctions(tables);
    AddEnemyQueryFunctions(tables);
    AddEmptyFunctions(tables);
}

int EmptyScriptFunction(lua_State*) { return 0; }

void AddEmptyFunctions(Script::ScriptFunctionTables& tables) {
    static const Script::ScriptFunction kSecond[] = {
        {"SetDefaultCamera", EmptyScriptFunction},
        {"SetBrightness", EmptyScriptFunction},
        {"DumpAIInfo", EmptyScriptFunction},
        {"SetLensFlare", EmptyScriptFunction},
    };
    static const Script::ScriptFunction kThird[] = {
        {"PlayVideo", EmptyScriptFunction},  {"PlayVideoNoSound", EmptyScriptFunction},
        {"PlayVideo1", EmptyScriptFunction}, {"StopVideo", EmptyScriptFunction},
        {"StopVideo1", EmptyScriptFunction},
    };
    tables.Add(kSecondTable, kSecond);
    tables.Add(kThirdTable, kThird);
}

} // namespace ScriptApi

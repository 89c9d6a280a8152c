#pragma once
// The names every family of script functions binds with: the binding and its calls, the
// argument kinds, and the handles of the engine objects a family takes or gives back. A
// family's source includes this and keeps its functions in its own unnamed namespace.

#include <optional>
#include <string>

#include "Script/ScriptBinding.h"

class CPGameObject;
class CPInterface;
class CPPlayer;

namespace ScriptApi {

using Script::ScriptBind;
using Script::ScriptBindCall;
using Script::ScriptCall;
namespace Arg = Script::Arg;
// The handles of a racer, a scene object and an interface, as scripts pass and get them.
using Racer = Arg::Object<CPPlayer>;
using SceneObject = Arg::Object<CPGameObject>;
using Interface = Arg::Object<CPInterface>;
// A string argument a script may leave out.
using Text = std::optional<std::string>;

} // namespace ScriptApi

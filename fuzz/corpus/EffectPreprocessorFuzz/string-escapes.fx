#define N 4
#define S(x) #x
string s = "say \"N\" // N"; int v = N;
string t = S("a\\b" c \d);
string u = "joined \
line";
#line 30 "C:\\My Shaders\\a \"quoted\" 100%.fx"
#include "lights.fxh"
#line 40 "back\\again.fx"
technique T { pass { } }

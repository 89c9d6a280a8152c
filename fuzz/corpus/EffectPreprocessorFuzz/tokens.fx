#define worldUp cross(half3(-1,0,0), half3(0,0,-1))
#define PASTE(a, b) a##b
// a comment holding "a string" and /* a block */ \
   joined onto this line
static const char* s = "// not a comment /* nor this";
float PASTE(up, Y) = worldUp.y /* ; , */ + 1.5e-3f + 0x1Fu;

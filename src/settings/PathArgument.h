// The path that a condition-file keyword names.
#pragma once

#include <string>

// The argument text as a path: blanks, signs and "=" in front skipped,
// white space at the end dropped, and one pair of enclosing quotes (" or ')
// removed so that a name with blanks can be written "my data.hkl".
std::string PathArgument(const char* text);

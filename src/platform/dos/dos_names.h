// What DOS allowed in a file name, and the case it stored names in. Pure.
#pragma once

#include <string>
#include <string_view>

namespace korva {

// A byte DOS accepted in a name's base or extension: no control byte, no
// DEL, none of " * + , . / : ; < = > ? [ \ ] |.
bool isDosNameByte(unsigned char byte);
// Whether the last part of a name (after its drive and folders) has a base
// before its dot: "A:", "\" and ".TRA" have none.
bool hasFileBase(std::string_view dosName);
// ASCII letters in upper case, as DOS stored every name; other bytes kept.
std::string dosUpperCase(std::string_view name);

}  // namespace korva

#pragma once

// The name-entry dialog: the player names the family and given name of the hero.
int NameEntryDialog(); // 78

// True when a character of the zero-terminated Shift-JIS name may not be in a name: the line
// start and bracket characters of the layout tables, ？ ！ ? and !.
bool HasForbiddenNameChar(const char* name);

// What OK makes of the two names, in the order the checks are made.
enum class NameCheck {
    Ok,
    Length,    // empty, or 7 bytes and more
    Forbidden, // a character of HasForbiddenNameChar
    Kana,      // half-width katakana or a space
};
NameCheck ValidateNames(const char* family, const char* given);

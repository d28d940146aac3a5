/*
 * Translates two line-based text forms into binary images: scripts, as an instruction table
 * followed by a string pool, and variable files, as eight counts followed by tables of constants.
 * Both entry points cut the source at line feeds, pass each line through Tokenize and stop at the
 * first error, reported with its line number and an empty image. For scripts, Line appends
 * instructions, label positions and pooled strings to the assembler's members, and Assemble fills
 * in jump targets after the last line, so a jump may name a label further down. For variable
 * files, statements are gathered first, and counts, index ranges and size are settled before a
 * byte is written. Numbers and strings go through the same helpers in both.
 */
#include "qrbasm/QrbAsm.h"

#include <cstring>
#include <map>
#include <optional>

#include "core/LittleEndian.h"
#include "platform/Text.h"
#include "script/Opcodes.h"

namespace qrbasm {

namespace {

// Anything larger is a typing slip in a count, not a file anyone wants written.
constexpr int64_t kMaxImageSize = int64_t(64) << 20;

struct Token {
    std::string text; // a word, or the raw body of a quoted string
    // Tells "12" in quotes from the number 12 and "true" from the word true; the parsers test it
    // before they read the text as either.
    bool quoted = false;
};

// Carriage return counts as space, so sources with CR LF line ends work although lines are cut at
// the line feed alone.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whole-word match ignoring ASCII case. The length test keeps a prefix from matching: "g" is not
// "gi".
bool SameWord(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A digit may not come first, which keeps label names apart from numeric jump targets. A dot may,
// so ".loop" is a valid name.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !IsIdentStart(s[0]))
        return false;
    for (char c : s)
        if (!IsIdentChar(c))
            return false;
    return true;
}

// Splits one line into words and quoted strings; ';' and '#' outside strings start a comment.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error)
{
    // The callers reuse one vector for every line, so the previous line's tokens must go first.
    out.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == ';' || c == '#') {
            break;
        } else if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                // The backslash and the character after it are copied as a pair, so \" does not
                // end the string. Decoding is left to DecodeString, which needs to see the escapes
                // intact.
                if (line[i] == '\\' && i + 1 < n) {
                    t.text += line[i];
                    t.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    t.text += line[i++];
                }
            }
            // The line has ended by now, so a string cannot run on into the next one.
            if (!closed) {
                error = "unterminated string";
                return false;
            }
            if (i < n && !IsSpace(line[i]) && line[i] != ';' && line[i] != '#') {
                error = "expected a space after the string";
                return false;
            }
            out.push_back(std::move(t));
        } else {
            // A quote ends a word too, so abc"x" gives the word abc and the string x, while text
            // straight after a closing quote is refused above.
            Token t;
            while (i < n && !IsSpace(line[i]) && line[i] != ';' && line[i] != '#' && line[i] != '"')
                t.text += line[i++];
            out.push_back(std::move(t));
        }
    }
    return true;
}

// Looks no further than the sign and first digit. "12abc" therefore counts as numeric, and
// ParseNumber then reports a bad number where the caller would otherwise complain of an unknown
// name.
bool LooksNumeric(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Decimal or 0x hex, optionally signed; anything from -2^31 to 2^32 - 1, kept as its low 32 bits.
bool ParseNumber(const std::string& s, int32_t& out, std::string& error)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty text, a sign alone, and "0x" with no digits after it.
    if (i >= s.size()) {
        error = "bad number '" + s + "'";
        return false;
    }
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = Lower(s[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else {
            error = "bad number '" + s + "'";
            return false;
        }
        v = v * base + d;
        // Tested after each digit, so v is below 2^32 before the next multiplication and cannot
        // overflow its 64 bits, however long the number is.
        if (v > 0xFFFFFFFFull) {
            error = "number out of range '" + s + "'";
            return false;
        }
    }
    if (negative && v > 0x80000000ull) {
        error = "number out of range '" + s + "'";
        return false;
    }
    // Negation is done unsigned, where wrapping is defined: -1 becomes 0xFFFFFFFF, the same bits
    // as 4294967295. For -2147483648 the result is 0x80000000, which has no positive counterpart
    // in int32_t.
    const uint32_t bits = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    out = int32_t(bits);
    return true;
}

// A token that must be a number.
bool NumberOperand(const Token& t, int32_t& out, std::string& error)
{
    if (t.quoted || !LooksNumeric(t.text)) {
        error = "expected a number, got '" + t.text + "'";
        return false;
    }
    return ParseNumber(t.text, out, error);
}

// Returns -1 for any other character, which the \x escape tests for.
int HexDigit(char c)
{
    c = Lower(c);
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The body of a \{...} escape.
bool DecodeBraceEscape(const std::string& inner, std::string& bytes, std::string& error)
{
    std::vector<std::string> words;
    std::string cur;
    for (char c : inner) {
        if (IsSpace(c)) {
            if (!cur.empty())
                words.push_back(std::move(cur));
            // A moved-from string has no promised content, so it is cleared before the next word
            // is gathered.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        words.push_back(std::move(cur));
    if (words.empty()) {
        error = "empty \\{} escape";
        return false;
    }
    // An indexed escape is its byte followed by the index as four little-endian bytes: \{gi 3}
    // becomes 04 03 00 00 00. The others are the single byte.
    static const struct {
        const char* name;
        char byte;
        bool indexed;
    } kinds[] = {
        {"br", 0x01, false}, {"wait", 0x02, false}, {"page", 0x03, false},
        {"gi", 0x04, true},  {"gs", 0x05, true},    {"cm", 0x06, true},
    };
    for (const auto& k : kinds) {
        if (!SameWord(words[0], k.name))
            continue;
        if (!k.indexed) {
            if (words.size() != 1) {
                error = "\\{" + words[0] + "} takes no number";
                return false;
            }
            bytes += k.byte;
            return true;
        }
        if (words.size() != 2) {
            error = "\\{" + words[0] + " N} takes one number";
            return false;
        }
        int32_t index;
        if (!LooksNumeric(words[1])) {
            error = "bad index in \\{" + inner + "}";
            return false;
        }
        if (!ParseNumber(words[1], index, error))
            return false;
        bytes += k.byte;
        AppendLe32(bytes, uint32_t(index));
        return true;
    }
    error = "bad escape \\{" + inner + "}";
    return false;
}

// Converts the plain text gathered so far and empties it. A whole run is converted at once because
// one UTF-8 character may span several bytes; escape bytes are added between runs and so bypass
// the conversion. When conversion fails, the text is left as it was.
bool FlushText(std::string& text, std::string& bytes, std::string& error)
{
    if (text.empty())
        return true;
    std::string converted;
    if (!platform::Utf8ToCp932(text, converted)) {
        error = "text cannot be converted to Shift-JIS";
        return false;
    }
    bytes += converted;
    text.clear();
    return true;
}

// --- instructions and pool ---

struct Instr {
    // The image stores op, a and b as three 32-bit words, 12 bytes an instruction.
    uint32_t op = 0;
    int32_t a = 0;
    int32_t b = 0;
    std::string label; // when set, b is this label's instruction index
    // Kept because an unknown label is found only after the last line has been read, when lineNo
    // no longer points at the jump.
    int line = 0;
};

struct Store {
    const char* name;
    int32_t number;
};

// The numbers go into the image: an operand mode is the number times two, plus one for the indexed
// form. Changing one changes what assembled scripts refer to.
constexpr Store kStores[] = {{"gi", 0}, {"gf", 1}, {"gs", 2}, {"ci", 3},
                             {"cf", 4}, {"cs", 5}, {"cm", 6}};

std::optional<int32_t> StoreNumber(const std::string& name)
{
    for (const auto& s : kStores)
        if (SameWord(name, s.name))
            return s.number;
    return std::nullopt;
}

// Holds the state of a single run. Assemble does not reset the code, labels, pool or line number,
// so a second source needs a new object, as AssembleQrb makes.
class QrbAssembler {
public:
    bool Assemble(const std::string& source, std::vector<uint8_t>& image, std::string& error);

private:
    bool Line(const std::vector<Token>& t);
    bool Fail(const std::string& message)
    {
        // Returns false so that callers can write "return Fail(...)" and pass the failure straight
        // up.
        error = message;
        return false;
    }
    bool Arity(const std::vector<Token>& t, size_t lo, size_t hi);
    void Emit(uint32_t op, int32_t a = 0, int32_t b = 0, std::string label = {})
    {
        code.push_back({op, a, b, std::move(label), lineNo});
    }
    bool Target(const Token& t, int32_t& b, std::string& label);
    bool Mode(const Token& t, int32_t& mode);
    bool PoolString(const Token& t, int32_t& offset);
    bool Arg(const Token& t);
    bool StoreRef(const std::string& text, int32_t& mode, int32_t& index);

    // Jump targets are positions in this list, not byte offsets.
    std::vector<Instr> code;
    std::map<std::string, int32_t> labels;
    std::map<std::string, int> labelLines;
    // Entries lie end to end without padding, each a four-byte length followed by the bytes.
    std::string pool;
    // Finds an entry's offset by its decoded bytes, so that equal strings are stored once.
    std::map<std::string, int32_t> poolIndex;
    // Holds the message without a line number; Assemble adds that in front when it hands the error
    // out.
    std::string error;
    int lineNo = 0;
};

bool QrbAssembler::Arity(const std::vector<Token>& t, size_t lo, size_t hi)
{
    // The first token is the instruction itself, so it is not counted. The callers' ranges span
    // two values at most, which is why "lo or hi" describes them fully.
    const size_t n = t.size() - 1;
    if (n >= lo && n <= hi)
        return true;
    std::string want = lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi);
    return Fail(t[0].text + " takes " + want + " operand" + (hi == 1 ? "" : "s") + ", got " +
                std::to_string(n));
}

// A number is used as the instruction index as it stands and leaves label empty, which tells
// Assemble there is nothing to resolve. A name goes into label, with b at 0 until then.
bool QrbAssembler::Target(const Token& t, int32_t& b, std::string& label)
{
    if (!t.quoted && LooksNumeric(t.text))
        return ParseNumber(t.text, b, error);
    if (t.quoted || !IsIdentifier(t.text))
        return Fail("bad jump target '" + t.text + "'");
    label = t.text;
    b = 0;
    return true;
}

// A store name (gi, gi[] for the indexed form) or a raw mode number.
bool QrbAssembler::Mode(const Token& t, int32_t& mode)
{
    if (t.quoted)
        return Fail("expected a store, got a string");
    if (LooksNumeric(t.text))
        return ParseNumber(t.text, mode, error);
    std::string name = t.text;
    int32_t indexed = 0;
    // The size test keeps a bare "[]" whole, so that it is reported as an unknown store.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        name.resize(name.size() - 2);
        indexed = 1;
    }
    const auto store = StoreNumber(name);
    if (!store)
        return Fail("unknown store '" + t.text + "'");
    // For example gs[] is store 2 in the indexed form, so the mode is 2 * 2 + 1 = 5.
    mode = *store * 2 + indexed;
    return true;
}

bool QrbAssembler::PoolString(const Token& t, int32_t& offset)
{
    if (!t.quoted)
        return Fail("expected a string in quotes, got '" + t.text + "'");
    std::string bytes;
    // Decoded before the lookup, so two spellings of the same bytes, such as "A" and "\x41", share
    // one entry.
    if (!DecodeString(t.text, bytes, error))
        return false;
    const auto found = poolIndex.find(bytes);
    if (found != poolIndex.end()) {
        offset = found->second;
        return true;
    }
    // Summed in 64 bits. Staying under the limit also guarantees that the offset fits in int32_t.
    if (int64_t(pool.size()) + 4 + int64_t(bytes.size()) > kMaxImageSize)
        return Fail("data pool too large");
    // Points at the length word and counts from the start of the pool, not of the image. If "ab"
    // comes first it gets offset 0 and takes six bytes, so the next new string gets 6.
    offset = int32_t(pool.size());
    AppendLe32(pool, uint32_t(bytes.size()));
    pool += bytes;
    // The bytes may be moved away here only because the pool has already copied them.
    poolIndex.emplace(std::move(bytes), offset);
    return true;
}

// "gi:3" -> mode and index.
bool QrbAssembler::StoreRef(const std::string& text, int32_t& mode, int32_t& index)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return Fail("bad argument '" + text + "'");
    const auto store = StoreNumber(text.substr(0, colon));
    if (!store)
        return Fail("unknown store in '" + text + "'");
    const std::string num = text.substr(colon + 1);
    if (!LooksNumeric(num))
        return Fail("bad index in '" + text + "'");
    if (!ParseNumber(num, index, error))
        return false;
    // Gives the plain mode alone: gs:3 yields mode 4 and index 3. The indexed form is refused
    // here, because "gi[]" before the colon is not a store name.
    mode = *store * 2;
    return true;
}

// One argument of cmd and set: pushes it.
bool QrbAssembler::Arg(const Token& t)
{
    if (t.quoted) {
        int32_t offset;
        if (!PoolString(t, offset))
            return false;
        // Literal types are 0 for an integer, 1 for a boolean and 2 for a string, whose value is
        // its pool offset. The push-literal case in Line uses the same numbers, so they must
        // change together.
        Emit(OpPushLiteral, 2, offset);
        return true;
    }
    if (LooksNumeric(t.text)) {
        int32_t v;
        if (!ParseNumber(t.text, v, error))
            return false;
        Emit(OpPushLiteral, 0, v);
        return true;
    }
    if (SameWord(t.text, "true") || SameWord(t.text, "false")) {
        Emit(OpPushLiteral, 1, SameWord(t.text, "true") ? 1 : 0);
        return true;
    }
    // A leading & pushes a reference to the variable in place of its value.
    const bool ref = !t.text.empty() && t.text[0] == '&';
    int32_t mode, index;
    if (!StoreRef(ref ? t.text.substr(1) : t.text, mode, index))
        return false;
    // The index goes into a and the mode into b, the reverse of the order in the source text.
    Emit(ref ? OpPushRef : OpPushValue, index, mode);
    return true;
}

// Opcode numbers without a name are passed over, so a script can reach them only through raw.
std::optional<uint32_t> OpcodeByName(const std::string& word)
{
    for (uint32_t op = 0; op < kOpcodeLimit; ++op) {
        const char* name = OpcodeName(op);
        if (name && SameWord(word, name))
            return op;
    }
    return std::nullopt;
}

// Expects at least one token; Assemble skips blank and comment lines before calling. Labels are
// tried first, then raw, cmd and set, and last the opcode names, so those three words win over an
// opcode spelled the same.
bool QrbAssembler::Line(const std::vector<Token>& t)
{
    if (t[0].quoted)
        return Fail("expected an instruction, got a string");
    const std::string& word = t[0].text;

    // A label: "name:" alone on its line.
    if (word.size() > 1 && word.back() == ':') {
        const std::string name = word.substr(0, word.size() - 1);
        if (!IsIdentifier(name))
            return Fail("bad label name '" + name + "'");
        if (t.size() != 1)
            return Fail("a label stands alone on its line");
        // Label names are compared exactly, so Loop and loop are two labels, although instruction
        // words ignore case.
        if (labels.count(name))
            return Fail("label '" + name + "' already defined on line " +
                        std::to_string(labelLines[name]));
        // The index of the next instruction to be emitted. A label after the last one therefore
        // gets the instruction count, one past the end.
        labels[name] = int32_t(code.size());
        labelLines[name] = lineNo;
        return true;
    }

    if (SameWord(word, "raw")) {
        if (!Arity(t, 3, 3))
            return false;
        int32_t op, a, b;
        std::string label;
        if (!NumberOperand(t[1], op, error) || !NumberOperand(t[2], a, error) || !Target(t[3], b, label))
            return false;
        // Any opcode number is written as given, with no look at whether it has a name or what
        // operands it takes.
        Emit(uint32_t(op), a, b, label);
        return true;
    }
    if (SameWord(word, "cmd")) {
        if (t.size() < 2)
            return Fail("cmd takes a command number");
        int32_t n;
        if (!NumberOperand(t[1], n, error))
            return false;
        // Arguments are pushed in the order written, ahead of the command: "cmd 15 0" emits push
        // literal 0, command 15 and pop.
        for (size_t i = 2; i < t.size(); ++i)
            if (!Arg(t[i]))
                return false;
        Emit(OpCommand, n);
        Emit(OpPop);
        return true;
    }
    if (SameWord(word, "set")) {
        if (!Arity(t, 2, 2))
            return false;
        if (t[1].quoted)
            return Fail("set needs a variable such as gi:3");
        int32_t mode, index;
        if (!StoreRef(t[1].text, mode, index))
            return false;
        // The reference must be pushed before the value. "set gi:3 7" emits push reference (3, 0),
        // push literal (0, 7), assign and pop.
        Emit(OpPushRef, index, mode);
        if (!Arg(t[2]))
            return false;
        Emit(OpAssign);
        Emit(OpPop);
        return true;
    }

    const auto found = OpcodeByName(word);
    if (!found)
        return Fail("unknown instruction '" + word + "'");
    const uint32_t op = *found;
    switch (op) {
    case OpCompare: {
        if (!Arity(t, 1, 1))
            return false;
        // The position in this list is the number written, from eq = 0 to ge = 5. A number may
        // also be given directly and is passed on as it is.
        static const char* const kinds[] = {"eq", "ne", "lt", "le", "gt", "ge"};
        for (int32_t k = 0; k < 6; ++k) {
            if (!t[1].quoted && SameWord(t[1].text, kinds[k])) {
                Emit(op, k);
                return true;
            }
        }
        int32_t k;
        if (t[1].quoted || !LooksNumeric(t[1].text))
            return Fail("unknown comparison '" + t[1].text + "'");
        if (!ParseNumber(t[1].text, k, error))
            return false;
        Emit(op, k);
        return true;
    }
    case OpJump: {
        if (!Arity(t, 1, 1))
            return false;
        int32_t b;
        std::string label;
        if (!Target(t[1], b, label))
            return false;
        Emit(op, 0, b, label);
        return true;
    }
    case OpJumpIfTrue:
    case OpJumpIfFalse: {
        if (!Arity(t, 1, 2))
            return false;
        // The first operand is optional: 0 when left out, 1 for the word push, or a number taken
        // as given.
        int32_t a = 0;
        if (t.size() == 3) {
            if (!t[1].quoted && SameWord(t[1].text, "push"))
                a = 1;
            else if (!NumberOperand(t[1], a, error))
                return false;
        }
        int32_t b;
        std::string label;
        // The target is the last token whether or not the optional operand stands before it.
        if (!Target(t.back(), b, label))
            return false;
        Emit(op, a, b, label);
        return true;
    }
    case OpCommand:
    case OpLine: {
        if (!Arity(t, 1, 1))
            return false;
        int32_t a;
        if (!NumberOperand(t[1], a, error))
            return false;
        Emit(op, a);
        return true;
    }
    case OpPushValue:
    case OpPushRef: {
        if (!Arity(t, 2, 2))
            return false;
        int32_t mode, index;
        if (!Mode(t[1], mode) || !NumberOperand(t[2], index, error))
            return false;
        // The text names the store first, but the instruction holds the index in a and the mode in
        // b, as Arg emits them.
        Emit(op, index, mode);
        return true;
    }
    case OpPushLiteral: {
        if (!Arity(t, 2, 2))
            return false;
        const Token& type = t[1];
        const Token& value = t[2];
        int32_t a, b;
        if (!type.quoted && SameWord(type.text, "str")) {
            if (!PoolString(value, b))
                return false;
            a = 2;
        } else if (!type.quoted && SameWord(type.text, "bool")) {
            a = 1;
            if (!value.quoted && SameWord(value.text, "true"))
                b = 1;
            else if (!value.quoted && SameWord(value.text, "false"))
                b = 0;
            else if (!NumberOperand(value, b, error))
                return false;
        } else if (!type.quoted && SameWord(type.text, "int")) {
            a = 0;
            if (!NumberOperand(value, b, error))
                return false;
        } else if (!type.quoted && LooksNumeric(type.text)) {
            if (!ParseNumber(type.text, a, error) || !NumberOperand(value, b, error))
                return false;
        } else {
            return Fail("unknown literal type '" + type.text + "'");
        }
        Emit(op, a, b);
        return true;
    }
    default:
        // The remaining opcodes take no operands, so a new one that needs some must get its own
        // case or its operands are refused here.
        if (!Arity(t, 0, 0))
            return false;
        Emit(op);
        return true;
    }
}

bool QrbAssembler::Assemble(const std::string& source, std::vector<uint8_t>& image, std::string& outError)
{
    image.clear();
    std::vector<Token> tokens;
    size_t pos = 0;
    // The <= lets an empty source, or the end after a final line feed, count as one blank line. It
    // still stops, because pos then moves to one past the size.
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos)
            end = source.size();
        ++lineNo;
        const std::string line = source.substr(pos, end - pos);
        pos = end + 1;
        if (!Tokenize(line, tokens, error) || (!tokens.empty() && !Line(tokens))) {
            outError = "line " + std::to_string(lineNo) + ": " + error;
            return false;
        }
    }
    // Done after the whole source is read, when each label is known, so forward and backward jumps
    // are treated alike.
    for (Instr& in : code) {
        if (in.label.empty())
            continue;
        const auto found = labels.find(in.label);
        if (found == labels.end()) {
            outError = "line " + std::to_string(in.line) + ": unknown label '" + in.label + "'";
            return false;
        }
        in.b = found->second;
    }
    // Eight bytes of header and 12 for each instruction, summed in 64 bits before anything is
    // reserved. The error names the last line, as no single statement is to blame.
    if (8 + 12 * int64_t(code.size()) + int64_t(pool.size()) > kMaxImageSize) {
        outError = "line " + std::to_string(lineNo) + ": script too large";
        return false;
    }
    image.reserve(8 + 12 * code.size() + pool.size());
    // The header is the instruction count and the pool's length in bytes. Four instructions and no
    // strings make 8 + 4 * 12 = 56 bytes.
    AppendLe32(image, uint32_t(code.size()));
    AppendLe32(image, uint32_t(pool.size()));
    for (const Instr& in : code) {
        AppendLe32(image, in.op);
        AppendLe32(image, uint32_t(in.a));
        AppendLe32(image, uint32_t(in.b));
    }
    // Copied unchanged: string offsets count from the pool's start, so its place in the image does
    // not affect them.
    image.insert(image.end(), pool.begin(), pool.end());
    return true;
}

// --- the variable file ---

struct Constant {
    // Used for messages about repeated, out-of-range or too large entries, some of which arise
    // after the whole source is read.
    int line = 0;
    int32_t value = 0;
    // The decoded string for constString; the other two kinds use value and leave this empty.
    std::string bytes;
};

} // namespace

// Gathers plain characters as UTF-8 and converts them in runs, flushing before each escape so that
// the output keeps the source order. On failure, bytes may already hold the part decoded so far.
bool DecodeString(const std::string& body, std::string& bytes, std::string& error)
{
    bytes.clear();
    std::string text;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            text += body[i];
            continue;
        }
        if (!FlushText(text, bytes, error))
            return false;
        if (i + 1 >= body.size()) {
            error = "lone backslash at the end of a string";
            return false;
        }
        const char e = body[++i];
        if (e == '\\' || e == '"') {
            bytes += e;
        } else if (e == '0') {
            // A zero byte inside a string survives, because both image formats store a length and
            // not a terminator.
            bytes += '\0';
        } else if (e == 'x') {
            // Each position is checked before it is read, so a string ending in \x4 fails cleanly.
            // \x41 gives 4 * 16 + 1 = 65.
            const int hi = i + 1 < body.size() ? HexDigit(body[i + 1]) : -1;
            const int lo = i + 2 < body.size() ? HexDigit(body[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x takes two hex digits";
                return false;
            }
            bytes += char(hi * 16 + lo);
            i += 2;
        } else if (e == '{') {
            const size_t close = body.find('}', i + 1);
            if (close == std::string::npos) {
                error = "unterminated \\{ escape";
                return false;
            }
            if (!DecodeBraceEscape(body.substr(i + 1, close - i - 1), bytes, error))
                return false;
            // Left on the closing brace; the loop's own step moves past it.
            i = close;
        } else {
            error = std::string("bad escape \\") + e;
            if (e == 'n')
                error += " (a line end is \\{br}, the byte 0x0A is \\x0A)";
            return false;
        }
    }
    // Text after the last escape, or a string without escapes, is converted here.
    return FlushText(text, bytes, error);
}

bool AssembleQrb(const std::string& source, std::vector<uint8_t>& image, std::string& error)
{
    QrbAssembler assembler;
    return assembler.Assemble(source, image, error);
}

// Statements may come in any order, a count even after the constants it covers, because nothing is
// checked across statements until the source has been read.
bool AssembleNecemem(const std::string& source, std::vector<uint8_t>& image, std::string& outError)
{
    image.clear();
    // Listed in the order the header stores them. Entries 3 to 5 belong to the three constant
    // maps, hence the 3 + k and k - 3 below.
    static const char* const kCountNames[8] = {"gameInts",   "gameFlags",    "gameStrings",
                                               "constInts",  "constFlags",   "constStrings",
                                               "commonInts", "commonFlags"};
    // Optional, so that a count given as 0 differs from one left out: the first refuses constants,
    // the second grows to fit them.
    std::optional<int32_t> counts[8];
    int countLines[8] = {};
    // The constants of stores 3, 4 and 5, by index.
    std::map<int32_t, Constant> constants[3];
    static const char* const kConstNames[3] = {"constInt", "constFlag", "constString"};

    std::vector<Token> t;
    std::string error;
    int lineNo = 0;
    auto fail = [&](int line, const std::string& message) {
        outError = "line " + std::to_string(line) + ": " + message;
        return false;
    };

    size_t pos = 0;
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos)
            end = source.size();
        ++lineNo;
        const std::string line = source.substr(pos, end - pos);
        pos = end + 1;
        if (!Tokenize(line, t, error))
            return fail(lineNo, error);
        if (t.empty())
            continue;
        if (t[0].quoted)
            return fail(lineNo, "expected a keyword, got a string");
        const std::string& word = t[0].text;

        bool handled = false;
        // The flag ends the search once a keyword has matched and also keeps the second loop from
        // running.
        for (int k = 0; k < 8 && !handled; ++k) {
            if (!SameWord(word, kCountNames[k]))
                continue;
            handled = true;
            if (t.size() != 2)
                return fail(lineNo, word + " takes one number");
            if (counts[k])
                return fail(lineNo, word + " already given on line " + std::to_string(countLines[k]));
            int32_t v;
            if (!NumberOperand(t[1], v, error))
                return fail(lineNo, error);
            counts[k] = v;
            countLines[k] = lineNo;
        }
        for (int k = 0; k < 3 && !handled; ++k) {
            if (!SameWord(word, kConstNames[k]))
                continue;
            handled = true;
            if (t.size() != 3)
                return fail(lineNo, word + " takes an index and a value");
            int32_t index;
            if (!NumberOperand(t[1], index, error))
                return fail(lineNo, error);
            if (index < 0)
                return fail(lineNo, word + " index below 0");
            if (constants[k].count(index))
                return fail(lineNo, word + " " + std::to_string(index) + " already given on line " +
                                        std::to_string(constants[k][index].line));
            Constant c;
            c.line = lineNo;
            if (k == 2) {
                if (!t[2].quoted)
                    return fail(lineNo, "constString takes a string in quotes");
                if (!DecodeString(t[2].text, c.bytes, error))
                    return fail(lineNo, error);
            } else {
                if (!NumberOperand(t[2], c.value, error))
                    return fail(lineNo, error);
                if (k == 1 && (c.value < 0 || c.value > 255))
                    return fail(lineNo, "a flag is a byte, 0 to 255");
            }
            constants[k][index] = std::move(c);
        }
        if (!handled)
            return fail(lineNo, "unknown keyword '" + word + "'");
    }

    // Constant counts left out cover the constants given.
    int32_t written[8];
    for (int k = 0; k < 8; ++k) {
        written[k] = counts[k].value_or(0);
        if (k >= 3 && k <= 5 && !counts[k] && !constants[k - 3].empty()) {
            // The map is sorted by index, so its last entry is the highest. With constInt 0 and 4
            // given, the count becomes 5.
            const auto& last = *constants[k - 3].rbegin();
            // Adding one to this index would overflow int32_t.
            if (last.first == INT32_MAX)
                return fail(last.second.line, "constant index too large");
            written[k] = last.first + 1;
        }
    }
    // Eight counts of four bytes each.
    int64_t size = 32;
    for (int k = 0; k < 3; ++k) {
        const int32_t count = written[3 + k];
        // Matters where a count was given: constInts 2 allows the indices 0 and 1. A count derived
        // above covers its constants already.
        for (const auto& [index, c] : constants[k])
            if (index >= count)
                return fail(c.line, std::string(kConstNames[k]) + " " + std::to_string(index) +
                                        " is outside " + kCountNames[3 + k] + " " + std::to_string(count));
        if (count <= 0)
            continue;
        // A flag takes one byte, an integer four, and a string four for its length with its bytes
        // added below.
        size += k == 1 ? int64_t(count) : 4 * int64_t(count);
        if (k == 2)
            for (const auto& entry : constants[2])
                size += int64_t(entry.second.bytes.size());
        // Tested before memory is reserved, so a mistyped count ends in an error and not in a huge
        // allocation.
        if (size > kMaxImageSize) {
            // Without a count of its own, a count above 0 came from a constant, so the map is not
            // empty and rbegin is valid.
            const int line = counts[3 + k] ? countLines[3 + k] : constants[k].rbegin()->second.line;
            return fail(line, std::string(kCountNames[3 + k]) + " " + std::to_string(count) +
                                  " makes the variable file too large");
        }
    }

    image.reserve(size_t(size));
    for (int k = 0; k < 8; ++k)
        AppendLe32(image, uint32_t(written[k]));
    // Walks the full count, not the map, so an index without a constant is written as 0 and later
    // entries keep their places.
    for (int32_t i = 0; i < written[3]; ++i) {
        const auto found = constants[0].find(i);
        AppendLe32(image, uint32_t(found == constants[0].end() ? 0 : found->second.value));
    }
    for (int32_t i = 0; i < written[4]; ++i) {
        const auto found = constants[1].find(i);
        image.push_back(uint8_t(found == constants[1].end() ? 0 : found->second.value));
    }
    // A gap becomes a length of 0 with no bytes after it, so the reader can still step from entry
    // to entry.
    for (int32_t i = 0; i < written[5]; ++i) {
        const auto found = constants[2].find(i);
        static const std::string kEmpty;
        const std::string& bytes = found == constants[2].end() ? kEmpty : found->second.bytes;
        AppendLe32(image, uint32_t(bytes.size()));
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return true;
}

} // namespace qrbasm

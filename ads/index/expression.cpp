/*
 * Compiles the text of an index expression into a tree of nodes and turns its values into key
 * bytes that sort like the values. Expression::parse() runs a recursive descent Parser that
 * settles types and string widths once, so that evaluation need not check them again. For a
 * record, evaluate() walks the tree with a source of field values and key() encodes the result;
 * directKey() does both in one step for plain fields, and must give the same bytes. searchKey()
 * encodes typed-in text the same way. Strings are Windows-1252 bytes throughout, and the number 0
 * stands for the empty date.
 */
#include "ads/index/expression.h"

#include "ads/error.h"
#include "ads/record/codec.h"
#include "common/core/win1252.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ads::expr {

namespace {

// Every syntax and type error ends here. The quoted text is cut to 200 characters, while the
// position, counted from 1, refers to the whole text.
[[noreturn]] void parseError(const QString &what, const QString &text, int position, const QString &reason)
{
    throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("%1 \"%2\": %3 an Position %4.")
                                                     .arg(what, text.left(200), reason)
                                                     .arg(position));
}

const char *typeName(Type type)
{
    switch (type) {
    case Type::String: return "Text";
    case Type::Number: return "Zahl";
    case Type::Date: return "Datum";
    case Type::Logical: return "Wahrheitswert";
    }
    return "";
}

std::string rtrim(std::string s)
{
    // For a text of blanks only, find_last_not_of() gives npos, npos + 1 wraps to 0 and everything
    // is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string ltrim(std::string s)
{
    // npos, for a text of blanks only, is cut to the size, which erases everything.
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    return s;
}

std::string dtos(std::int32_t julian)
{
    // The empty date gives blanks of the same width, which sort before all digits.
    if (julian == 0)
        return std::string(8, ' ');
    int y, m, d;
    civilDate(julian, y, m, d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
    return buffer;
}

// A count taken from a number: negative and NaN give 0, huge values are capped.
std::size_t countOf(double value)
{
    // The range is settled before the cast, because converting a negative or too large double to
    // an integer is undefined. 2.9 gives 2.
    return value >= 1e9 ? std::size_t(1e9) : value > 0 ? std::size_t(value) : 0;
}

// Right-aligns the number in `length` characters: 12.5 with 6 and 2 gives " 12.50". A number that
// does not fit gives asterisks instead of cut digits, so 12345 with length 3 is "***".
std::string formatNumber(double value, int length, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.*f", length, decimals, value);
    std::string text = buffer;
    if (int(text.size()) > length)
        return std::string(std::size_t(length), '*');
    return text;
}

} // namespace

// A part of the expression. Type and width are fixed while parsing; eval() runs per record and
// must return a value of that type. `width` is the byte count that key() pads or cuts a string to,
// so it has to cover the longest text eval() can give.
class Node {
public:
    Node(Type type, int width) : type(type), width(width) {}
    virtual ~Node() = default;
    virtual Value eval(const FieldSource &fields) const = 0;
    virtual bool constant() const { return false; }
    Type type;
    int width; // strings only
};

namespace {

using NodePtr = std::unique_ptr<Node>;

class Literal : public Node {
public:
    // The base is set up first, so the text is measured before it is moved away.
    explicit Literal(Value v) : Node(v.type, int(v.text.size())), value(std::move(v)) {}
    Value eval(const FieldSource &) const override { return value; }
    bool constant() const override { return true; }
    Value value;
};

// Maps a stored field type to one of the four expression types. When `usable` comes back false the
// returned type means nothing, and parseName() reports the field.
Type typeOfField(FieldType type, bool &usable)
{
    usable = true;
    switch (type) {
    case FieldType::Character: case FieldType::CiCharacter: case FieldType::VarChar: return Type::String;
    case FieldType::Numeric: case FieldType::Double: case FieldType::Integer: case FieldType::ShortInt:
    case FieldType::AutoInc: case FieldType::CurDouble: case FieldType::Time: return Type::Number;
    case FieldType::Date: case FieldType::CompactDate: case FieldType::TimeStamp: return Type::Date;
    case FieldType::Logical: return Type::Logical;
    default: usable = false; return Type::String;
    }
}

class FieldRef : public Node {
public:
    FieldRef(int index, Type type, int width, bool upper) : Node(type, width), index(index), upper(upper) {}
    Value eval(const FieldSource &fields) const override
    {
        const AdsValue v = fields(index);
        Value out;
        out.type = type;
        switch (type) {
        case Type::String:
            // A string is brought to the full field width, so trailing blanks are part of the
            // value until TRIM or a comparison drops them.
            out.text = v.bytes();
            out.text.resize(std::size_t(width), ' ');
            if (upper)
                for (char &c : out.text)
                    c = char(common::win1252UpperTable()[std::uint8_t(c)]);
            break;
        // A time counts as its milliseconds, and a decimal is read from its text.
        case Type::Number:
            out.number = v.kind() == AdsValue::Kind::Integer ? double(v.toInteger())
                       : v.kind() == AdsValue::Kind::Decimal ? std::strtod(v.bytes().c_str(), nullptr)
                       : v.kind() == AdsValue::Kind::Time ? double(v.milliseconds())
                                                          : v.toDouble();
            break;
        // An empty field still gives a value that sorts: null dates become 0 and null logicals
        // false.
        case Type::Date: out.julian = v.isNull() ? 0 : v.julian(); break;
        case Type::Logical: out.logical = !v.isNull() && v.toBool(); break;
        }
        return out;
    }
    int index;
    bool upper; // case-insensitive character fields compare in upper case
};

using Args = std::vector<NodePtr>;
using Evaluator = Value (*)(const Args &args, const FieldSource &fields);

// Named functions and not lambdas, because collectDirect() recognises UPPER and `+` by comparing a
// node's `fn` with these addresses.
Value upperOf(const Args &a, const FieldSource &f);
Value concatOf(const Args &a, const FieldSource &f);

// An operator or function applied to its arguments. `fn` is a plain function pointer without
// captured state, so whatever it needs has to be in `args`. Evaluators index `args` without checks
// and rely on the parser having verified number and types.
class Call : public Node {
public:
    Call(Type type, int width, Evaluator fn, std::vector<NodePtr> args)
        : Node(type, width), fn(fn), args(std::move(args)) {}
    Value eval(const FieldSource &fields) const override { return fn(args, fields); }
    Evaluator fn;
    std::vector<NodePtr> args;
};

Value stringValue(std::string text)
{
    Value v;
    v.type = Type::String;
    v.text = std::move(text);
    return v;
}

Value numberValue(double number)
{
    Value v;
    v.type = Type::Number;
    v.number = number;
    return v;
}

Value logicalValue(bool b)
{
    Value v;
    v.type = Type::Logical;
    v.logical = b;
    return v;
}

Value dateValue(std::int32_t julian)
{
    Value v;
    v.type = Type::Date;
    v.julian = julian;
    return v;
}

// Returns a negative, zero or positive number. Both values must have the same type, since only
// a.type is looked at; the parser makes sure of it. `exact` matters for strings only: "AB" and "AB
// " are equal without it and differ with it.
int compareValues(const Value &a, const Value &b, bool exact)
{
    switch (a.type) {
    case Type::String: {
        if (exact)
            return a.text.compare(b.text);
        return rtrim(a.text).compare(rtrim(b.text));
    }
    case Type::Number: return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case Type::Date: return a.julian < b.julian ? -1 : a.julian > b.julian ? 1 : 0;
    case Type::Logical: return int(a.logical) - int(b.logical);
    }
    return 0;
}

struct FunctionInfo {
    int minArgs;
    int maxArgs;
};

// One method per level of precedence, from loosest to tightest: .OR., .AND., .NOT., comparison, +
// and -, * and /, unary minus, primary. Each parses its operands with the next tighter one, and
// parentheses start again at .OR. The parser keeps references to text, fields and `what`, which
// have to outlive it.
class Parser {
public:
    Parser(const QString &text, const std::vector<FieldDesc> &fields, const QString &what)
        : text_(text), fields_(fields), what_(what)
    {
    }

    NodePtr parseAll()
    {
        skipBlanks();
        if (pos_ >= text_.size())
            error(QStringLiteral("der Ausdruck ist leer"));
        NodePtr node = parseOr();
        skipBlanks();
        // The whole text must be used up; otherwise "A B" would silently pass as A.
        if (pos_ < text_.size())
            error(QStringLiteral("unerwartetes Zeichen '%1'").arg(text_[pos_]));
        return node;
    }

private:
    // Without `at` the error is at the current position; the added 1 makes an index a position
    // counted from 1.
    [[noreturn]] void error(const QString &reason, int at = -1) const
    {
        parseError(what_, text_, (at < 0 ? int(pos_) : at) + 1, reason);
    }

    void skipBlanks()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }

    // Ignores case. On a mismatch only blanks have been skipped, so the caller can try the next
    // word.
    bool acceptWord(const char *word)
    {
        skipBlanks();
        const QLatin1StringView w(word);
        if (text_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        pos_ += w.size();
        return true;
    }

    // Matches a mere prefix, so "<" would also accept the start of "<=". Callers try longer
    // operators first.
    bool accept(const char *op)
    {
        skipBlanks();
        const QLatin1StringView w(op);
        if (!QStringView(text_).mid(pos_).startsWith(w))
            return false;
        pos_ += w.size();
        return true;
    }

    void requireType(const Node &node, Type type, int at) const
    {
        if (node.type != type)
            error(QStringLiteral("%1 erwartet, aber %2 gefunden").arg(QLatin1String(typeName(type)),
                                                                         QLatin1String(typeName(node.type))),
                  at);
    }

    NodePtr binary(Type type, int width, Evaluator fn, NodePtr a, NodePtr b)
    {
        // Filled by push_back because an initializer list would have to copy the unique_ptrs.
        std::vector<NodePtr> args;
        args.push_back(std::move(a));
        args.push_back(std::move(b));
        return std::make_unique<Call>(type, width, fn, std::move(args));
    }

    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        // The loop makes the operator left-associative: A .OR. B .OR. C becomes (A .OR. B) .OR. C.
        for (;;) {
            const int at = int(pos_);
            if (!acceptWord(".OR."))
                return left;
            NodePtr right = parseAnd();
            requireType(*left, Type::Logical, at);
            requireType(*right, Type::Logical, at);
            // The unary + turns the lambda into the function pointer that Evaluator needs. The
            // right side is not evaluated when the left one is true.
            left = binary(Type::Logical, 0, +[](const Args &a, const FieldSource &f) {
                return logicalValue(a[0]->eval(f).logical || a[1]->eval(f).logical);
            }, std::move(left), std::move(right));
        }
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        for (;;) {
            const int at = int(pos_);
            if (!acceptWord(".AND."))
                return left;
            NodePtr right = parseNot();
            requireType(*left, Type::Logical, at);
            requireType(*right, Type::Logical, at);
            // The right side is evaluated only when the left one is true.
            left = binary(Type::Logical, 0, +[](const Args &a, const FieldSource &f) {
                return logicalValue(a[0]->eval(f).logical && a[1]->eval(f).logical);
            }, std::move(left), std::move(right));
        }
    }

    NodePtr parseNot()
    {
        skipBlanks();
        const int at = int(pos_);
        if (acceptWord(".NOT.") || accept("!")) {
            // Calling itself allows repeated negation. The operand is a whole comparison, so .NOT.
            // A = B means .NOT. (A = B).
            NodePtr operand = parseNot();
            requireType(*operand, Type::Logical, at);
            std::vector<NodePtr> args;
            args.push_back(std::move(operand));
            return std::make_unique<Call>(Type::Logical, 0, +[](const Args &a, const FieldSource &f) {
                return logicalValue(!a[0]->eval(f).logical);
            }, std::move(args));
        }
        return parseComparison();
    }

    // Takes one comparison at most, without a loop: in A = B = C the second "=" is left over and
    // reported as an unexpected character. Both sides must have the same type, as compareValues()
    // requires.
    NodePtr parseComparison()
    {
        NodePtr left = parseAdditive();
        skipBlanks();
        const int at = int(pos_);
        // The order matters, since accept() takes the first prefix that fits: "==" stands before
        // "=", and "<>" and "<=" before "<".
        static const char *const ops[] = {"==", "<>", "!=", "<=", ">=", "=", "#", "<", ">", "$"};
        for (const char *op : ops) {
            if (!accept(op))
                continue;
            NodePtr right = parseAdditive();
            requireType(*right, left->type, at);
            const std::string o = op;
            Evaluator fn = nullptr;
            if (o == "$") {
                requireType(*left, Type::String, at);
                // True if the left text occurs within the right one. Its trailing blanks do not
                // count, so a padded field "AB   " is found in "XABY"; a blank left side is found
                // in any text.
                fn = +[](const Args &a, const FieldSource &f) {
                    return logicalValue(a[1]->eval(f).text.find(rtrim(a[0]->eval(f).text)) != std::string::npos);
                };
            } else if (o == "==") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), true) == 0); };
            else if (o == "=") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) == 0); };
            else if (o == "<>" || o == "!=" || o == "#") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) != 0); };
            else if (o == "<") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) < 0); };
            else if (o == "<=") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) <= 0); };
            else if (o == ">") fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) > 0); };
            else fn = +[](const Args &a, const FieldSource &f) { return logicalValue(compareValues(a[0]->eval(f), a[1]->eval(f), false) >= 0); };
            return binary(Type::Logical, 0, fn, std::move(left), std::move(right));
        }
        return left;
    }

    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        for (;;) {
            skipBlanks();
            const int at = int(pos_);
            const bool plus = accept("+");
            if (!plus && !accept("-"))
                return left;
            NodePtr right = parseMultiplicative();
            requireType(*right, left->type, at);
            if (left->type == Type::String) {
                // Both operators on strings keep all characters of both sides, so the widths add
                // up.
                const int width = left->width + right->width;
                // `-` moves the trailing blanks of the left text to the end: "AB  " - "CD" gives
                // "ABCD  ", as long as with `+`.
                left = binary(Type::String, width, plus ? &concatOf : +[](const Args &a, const FieldSource &f) {
                    std::string l = a[0]->eval(f).text;
                    const std::size_t blanks = l.size() - rtrim(l).size();
                    l = rtrim(std::move(l)) + a[1]->eval(f).text + std::string(blanks, ' ');
                    return stringValue(std::move(l));
                }, std::move(left), std::move(right));
            } else if (left->type == Type::Number) {
                left = binary(Type::Number, 0, plus ? +[](const Args &a, const FieldSource &f) {
                    return numberValue(a[0]->eval(f).number + a[1]->eval(f).number);
                } : +[](const Args &a, const FieldSource &f) {
                    return numberValue(a[0]->eval(f).number - a[1]->eval(f).number);
                }, std::move(left), std::move(right));
            } else {
                error(QStringLiteral("'%1' ist für %2 nicht erlaubt").arg(plus ? u'+' : u'-')
                          .arg(QLatin1String(typeName(left->type))), at);
            }
        }
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        for (;;) {
            skipBlanks();
            const int at = int(pos_);
            const bool times = accept("*");
            if (!times && !accept("/"))
                return left;
            NodePtr right = parseUnary();
            requireType(*left, Type::Number, at);
            requireType(*right, Type::Number, at);
            left = binary(Type::Number, 0, times ? +[](const Args &a, const FieldSource &f) {
                return numberValue(a[0]->eval(f).number * a[1]->eval(f).number);
            } : +[](const Args &a, const FieldSource &f) {
                // Division by zero gives 0, so a record with a zero divisor still gets a usable
                // value and not an infinity.
                const double d = a[1]->eval(f).number;
                return numberValue(d == 0 ? 0 : a[0]->eval(f).number / d);
            }, std::move(left), std::move(right));
        }
    }

    // The sign binds tighter than * and /, so -A * B is (-A) * B. Calling itself allows several
    // signs in a row.
    NodePtr parseUnary()
    {
        skipBlanks();
        const int at = int(pos_);
        if (accept("-")) {
            NodePtr operand = parseUnary();
            requireType(*operand, Type::Number, at);
            std::vector<NodePtr> args;
            args.push_back(std::move(operand));
            return std::make_unique<Call>(Type::Number, 0, +[](const Args &a, const FieldSource &f) {
                return numberValue(-a[0]->eval(f).number);
            }, std::move(args));
        }
        return parsePrimary();
    }

    NodePtr parsePrimary()
    {
        skipBlanks();
        if (pos_ >= text_.size())
            error(QStringLiteral("der Ausdruck endet zu früh"));
        const QChar c = text_[pos_];
        // Parentheses leave no node of their own; the inner tree is used as it is, which keeps (A)
        // + B eligible for directKey().
        if (c == u'(') {
            ++pos_;
            NodePtr inner = parseOr();
            if (!accept(")"))
                error(QStringLiteral("')' fehlt"));
            return inner;
        }
        if (c == u'"' || c == u'\'' || c == u'[')
            return parseString();
        // A point followed by a digit starts a number such as .5; any other point is left to the
        // logical constants below.
        if (c.isDigit() || (c == u'.' && pos_ + 1 < text_.size() && text_[pos_ + 1].isDigit()))
            return parseNumber();
        if (c == u'{')
            return parseDate();
        if (acceptWord(".T.") || acceptWord(".Y."))
            return std::make_unique<Literal>(logicalValue(true));
        if (acceptWord(".F.") || acceptWord(".N."))
            return std::make_unique<Literal>(logicalValue(false));
        if (c.isLetter() || c == u'_')
            return parseName();
        error(QStringLiteral("unerwartetes Zeichen '%1'").arg(c));
    }

    // The text runs to the next closing character and knows no escapes: a string in double quotes
    // can contain single ones and the other way round, while [ ends at ].
    NodePtr parseString()
    {
        const int at = int(pos_);
        const QChar close = text_[pos_] == u'[' ? u']' : text_[pos_];
        const qsizetype end = text_.indexOf(close, pos_ + 1);
        if (end < 0)
            error(QStringLiteral("die Zeichenkette ist nicht abgeschlossen"), at);
        const QString body = text_.mid(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        // Converted here, so that the literal's width counts bytes, as field lengths do.
        return std::make_unique<Literal>(stringValue(common::toWin1252(body)));
    }

    NodePtr parseNumber()
    {
        const qsizetype start = pos_;
        // Digits and points are gathered greedily, so 1.2.3 is rejected as one bad number and not
        // split in two. Signs belong to parseUnary().
        while (pos_ < text_.size() && (text_[pos_].isDigit() || text_[pos_] == u'.'))
            ++pos_;
        bool ok = false;
        const double value = text_.mid(start, pos_ - start).toDouble(&ok);
        if (!ok)
            error(QStringLiteral("ungültige Zahl"), int(start));
        return std::make_unique<Literal>(numberValue(value));
    }

    NodePtr parseDate()
    {
        const int at = int(pos_);
        const qsizetype end = text_.indexOf(u'}', pos_);
        if (end < 0)
            error(QStringLiteral("'}' fehlt"), at);
        QString digits;
        // Only the digits count, so {2024-03-15} and {20240315} are the same date; braces without
        // a digit give the empty date.
        for (qsizetype i = pos_ + 1; i < end; ++i)
            if (text_[i].isDigit())
                digits += text_[i];
        pos_ = end + 1;
        if (digits.isEmpty())
            return std::make_unique<Literal>(dateValue(0));
        const int y = digits.left(4).toInt(), m = digits.mid(4, 2).toInt(), d = digits.mid(6, 2).toInt();
        const std::int32_t julian = digits.size() == 8 ? julianDay(y, m, d) : 0;
        int cy, cm, cd;
        if (julian != 0)
            civilDate(julian, cy, cm, cd);
        // The day is converted back and must give the same year, month and day, which refuses
        // {2024-02-30}. The test for 0 comes first because cy, cm and cd are set only for a
        // nonzero day.
        if (julian == 0 || cy != y || cm != m || cd != d)
            error(QStringLiteral("ungültiges Datum (erwartet {JJJJ-MM-TT})"), at);
        return std::make_unique<Literal>(dateValue(julian));
    }

    NodePtr parseName()
    {
        const int at = int(pos_);
        const qsizetype start = pos_;
        while (pos_ < text_.size() && (text_[pos_].isLetterOrNumber() || text_[pos_] == u'_'))
            ++pos_;
        const QString name = text_.mid(start, pos_ - start);
        skipBlanks();
        // The parenthesis alone decides between function and field, so a field named LEFT can
        // still be used. Blanks may stand in front of it.
        if (pos_ < text_.size() && text_[pos_] == u'(') {
            ++pos_;
            std::vector<NodePtr> args;
            // Where each argument starts, parallel to `args`, so that type errors point at the
            // argument and not at the function.
            std::vector<int> positions;
            skipBlanks();
            if (!accept(")")) {
                do {
                    skipBlanks();
                    positions.push_back(int(pos_));
                    args.push_back(parseOr());
                } while (accept(","));
                if (!accept(")"))
                    error(QStringLiteral("')' oder ',' fehlt"));
            }
            return makeCall(name.toUpper(), std::move(args), positions, at);
        }
        // Names are compared without regard to case, and the first match wins. The node keeps the
        // index into the field list, which is what the FieldSource is asked for when evaluating.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].qname.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            bool usable = false;
            const Type type = typeOfField(fields_[i].type, usable);
            if (!usable)
                error(QStringLiteral("das Feld %1 hat einen Typ, der nicht in Ausdrücken stehen kann").arg(name), at);
            return std::make_unique<FieldRef>(int(i), type, fields_[i].length,
                                              fields_[i].type == FieldType::CiCharacter);
        }
        error(QStringLiteral("unbekanntes Feld %1").arg(name), at);
    }

    // Reads an argument that sets the width of a result and so must be known while parsing. Only a
    // bare literal qualifies: 5 does, 2+3 and -1 do not, since both are Call nodes. Fractions are
    // dropped.
    int constantInt(const std::vector<NodePtr> &args, std::size_t i, const std::vector<int> &positions) const
    {
        if (!args[i]->constant() || args[i]->type != Type::Number)
            error(QStringLiteral("hier ist eine feste Zahl nötig"), positions[i]);
        // An empty FieldSource is enough, because a Literal never asks for a field.
        const double v = args[i]->eval(FieldSource()).number;
        // Written as a negation so that NaN is refused as well.
        if (!(v >= 0 && v <= 65535))
            error(QStringLiteral("die Zahl liegt außerhalb von 0 bis 65535"), positions[i]);
        return int(v);
    }

    // Checks a call against the table and builds its node. `name` must be in upper case, as
    // parseName() passes it. The table gives the types of the leading arguments only; the last two
    // of IIF may have any type and are compared with each other at the end.
    NodePtr makeCall(const QString &name, std::vector<NodePtr> args, const std::vector<int> &positions, int at)
    {
        struct Signature {
            const char *name;
            int minArgs, maxArgs;
            std::vector<Type> types; // of the leading arguments
        };
        static const Signature signatures[] = {
            {"UPPER", 1, 1, {Type::String}}, {"LOWER", 1, 1, {Type::String}},
            {"TRIM", 1, 1, {Type::String}}, {"RTRIM", 1, 1, {Type::String}},
            {"LTRIM", 1, 1, {Type::String}}, {"ALLTRIM", 1, 1, {Type::String}},
            {"LEFT", 2, 2, {Type::String, Type::Number}}, {"RIGHT", 2, 2, {Type::String, Type::Number}},
            {"SUBSTR", 2, 3, {Type::String, Type::Number, Type::Number}},
            {"STR", 1, 3, {Type::Number, Type::Number, Type::Number}}, {"VAL", 1, 1, {Type::String}},
            {"DTOS", 1, 1, {Type::Date}}, {"DTOC", 1, 1, {Type::Date}}, {"YEAR", 1, 1, {Type::Date}},
            {"MONTH", 1, 1, {Type::Date}}, {"DAY", 1, 1, {Type::Date}}, {"LEN", 1, 1, {Type::String}},
            {"IIF", 3, 3, {Type::Logical}}, {"STOD", 1, 1, {Type::String}},
        };
        const Signature *sig = nullptr;
        for (const Signature &s : signatures)
            if (name == QLatin1String(s.name))
                sig = &s;
        if (!sig)
            error(QStringLiteral("unbekannte Funktion %1").arg(name), at);
        const int n = int(args.size());
        if (n < sig->minArgs || n > sig->maxArgs)
            error(QStringLiteral("%1 erwartet %2 bis %3 Argumente, nicht %4")
                      .arg(name).arg(sig->minArgs).arg(sig->maxArgs).arg(n), at);
        for (std::size_t i = 0; i < args.size() && i < sig->types.size(); ++i)
            requireType(*args[i], sig->types[i], positions[i]);
        // Every function in the table has at least one argument, so args[0] exists here.
        const int w0 = args[0]->width;
        // Moves `args` into the node, so everything read from them, such as widths and constants,
        // has to be worked out before; a constantInt() in the argument list still is.
        const auto call = [&](Type type, int width, Evaluator fn) {
            return std::make_unique<Call>(type, width, fn, std::move(args));
        };
        if (name == u"UPPER")
            return call(Type::String, w0, &upperOf);
        if (name == u"LOWER")
            return call(Type::String, w0, +[](const Args &a, const FieldSource &f) {
                // Goes through Unicode and back, unlike UPPER, which maps byte by byte with a
                // table.
                const QString lower = common::fromWin1252(a[0]->eval(f).text).toLower();
                return stringValue(common::toWin1252(lower));
            });
        // The text gets shorter but the width stays that of the argument, as a node's width is a
        // limit for all records; key() pads the blanks back.
        if (name == u"TRIM" || name == u"RTRIM")
            return call(Type::String, w0, +[](const Args &a, const FieldSource &f) { return stringValue(rtrim(a[0]->eval(f).text)); });
        if (name == u"LTRIM")
            return call(Type::String, w0, +[](const Args &a, const FieldSource &f) { return stringValue(ltrim(a[0]->eval(f).text)); });
        if (name == u"ALLTRIM")
            return call(Type::String, w0, +[](const Args &a, const FieldSource &f) { return stringValue(ltrim(rtrim(a[0]->eval(f).text))); });
        // The width of the result is the constant count, even when it exceeds the argument's own
        // width; key() fills up the rest.
        if (name == u"LEFT")
            return call(Type::String, constantInt(args, 1, positions), +[](const Args &a, const FieldSource &f) {
                const std::string s = a[0]->eval(f).text;
                return stringValue(s.substr(0, countOf(a[1]->eval(f).number)));
            });
        if (name == u"RIGHT")
            return call(Type::String, constantInt(args, 1, positions), +[](const Args &a, const FieldSource &f) {
                // Trailing blanks go first, otherwise a padded field would mostly yield blanks:
                // RIGHT of "ABC   " with 2 is "BC".
                const std::string s = rtrim(a[0]->eval(f).text);
                const std::size_t n = std::min(s.size(), countOf(a[1]->eval(f).number));
                return stringValue(s.substr(s.size() - n));
            });
        if (name == u"SUBSTR") {
            // Without a length the rest of the text can be as long as the whole, so the argument's
            // width applies. The start may vary from record to record and need not be constant.
            const int width = n == 3 ? constantInt(args, 2, positions) : w0;
            return call(Type::String, width, +[](const Args &a, const FieldSource &f) {
                const std::string s = a[0]->eval(f).text;
                // Positions count from 1. Raising 0 to 1 before subtracting keeps the unsigned
                // value from wrapping. SUBSTR("ABCDEF", 3, 2) starts at index 2 and gives "CD".
                const std::size_t start = std::max<std::size_t>(1, countOf(a[1]->eval(f).number)) - 1;
                // substr() throws for a start behind the end, so this case returns an empty text
                // first.
                if (start >= s.size())
                    return stringValue(std::string());
                const std::size_t count = a.size() == 3 ? countOf(a[2]->eval(f).number) : std::string::npos;
                return stringValue(s.substr(start, count));
            });
        }
        if (name == u"STR") {
            const int length = n >= 2 ? constantInt(args, 1, positions) : 10;
            // Called for its check alone: the decimals must be a constant in range, but the width
            // depends only on the length.
            if (n == 3)
                constantInt(args, 2, positions);
            return call(Type::String, length, +[](const Args &a, const FieldSource &f) {
                const int len = a.size() >= 2 ? int(a[1]->eval(f).number) : 10;
                const int dec = a.size() == 3 ? int(a[2]->eval(f).number) : 0;
                // At most 30 decimals are asked for, whatever the expression says.
                return stringValue(formatNumber(a[0]->eval(f).number, len, std::min(dec, 30)));
            });
        }
        if (name == u"VAL")
            return call(Type::Number, 0, +[](const Args &a, const FieldSource &f) {
                // Reads as far as the text is a number: "12abc" gives 12, and a text without a
                // leading number gives 0.
                return numberValue(std::strtod(ltrim(a[0]->eval(f).text).c_str(), nullptr));
            });
        if (name == u"STOD")
            return call(Type::Date, 0, +[](const Args &a, const FieldSource &f) {
                const std::string s = a[0]->eval(f).text;
                // Fewer than 8 bytes cannot hold year, month and day and give the empty date.
                if (s.size() < 8)
                    return dateValue(0);
                return dateValue(julianDay(std::atoi(s.substr(0, 4).c_str()), std::atoi(s.substr(4, 2).c_str()),
                                           std::atoi(s.substr(6, 2).c_str())));
            });
        if (name == u"DTOS")
            return call(Type::String, 8, +[](const Args &a, const FieldSource &f) { return stringValue(dtos(a[0]->eval(f).julian)); });
        // The form follows the engine's date format at the time of evaluation, so unlike DTOS the
        // text need not sort by date. The empty date gives 10 blanks, the width of the result.
        if (name == u"DTOC")
            return call(Type::String, 10, +[](const Args &a, const FieldSource &f) {
                const std::int32_t julian = a[0]->eval(f).julian;
                if (julian == 0)
                    return stringValue(std::string(10, ' '));
                QString text;
                formatDate(julian, engineSettings().dateFormat, text);
                return stringValue(common::toWin1252(text));
            });
        if (name == u"YEAR" || name == u"MONTH" || name == u"DAY") {
            // One evaluator each for year, month and day, since a plain function pointer cannot
            // carry which part is wanted. The empty date gives 0 for all three.
            static constexpr Evaluator parts[] = {
                +[](const Args &a, const FieldSource &f) { int y = 0, m = 0, d = 0; if (auto j = a[0]->eval(f).julian) civilDate(j, y, m, d); return numberValue(y); },
                +[](const Args &a, const FieldSource &f) { int y = 0, m = 0, d = 0; if (auto j = a[0]->eval(f).julian) civilDate(j, y, m, d); return numberValue(m); },
                +[](const Args &a, const FieldSource &f) { int y = 0, m = 0, d = 0; if (auto j = a[0]->eval(f).julian) civilDate(j, y, m, d); return numberValue(d); },
            };
            return call(Type::Number, 0, parts[name == u"YEAR" ? 0 : name == u"MONTH" ? 1 : 2]);
        }
        // Counts bytes including padding, so a character field gives its full field length for
        // every record; LEN(TRIM(X)) gives the length in use.
        if (name == u"LEN")
            return call(Type::Number, 0, +[](const Args &a, const FieldSource &f) { return numberValue(double(a[0]->eval(f).text.size())); });
        // IIF
        requireType(*args[2], args[1]->type, positions[2]);
        // Either branch may be chosen, so the wider one sets the width and keys keep one length.
        // Only the chosen branch is evaluated.
        const int width = std::max(args[1]->width, args[2]->width);
        return call(args[1]->type, width, +[](const Args &a, const FieldSource &f) {
            return a[0]->eval(f).logical ? a[1]->eval(f) : a[2]->eval(f);
        });
    }

    const QString &text_;
    const std::vector<FieldDesc> &fields_;
    const QString &what_;
    // Index of the next character to read; it only moves forward, as no method takes a step back.
    qsizetype pos_ = 0;
};

// Puts the highest byte first, so that comparing bytes gives the same order as comparing the
// unsigned numbers: 0x0102 in 4 bytes is 00 00 01 02.
void appendBigEndian(std::string &out, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// Defaulted down here, where Node is a complete type that can be deleted.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression &&) noexcept = default;
Expression &Expression::operator=(Expression &&) noexcept = default;

namespace {

Value concatOf(const Args &a, const FieldSource &f)
{
    return stringValue(a[0]->eval(f).text + a[1]->eval(f).text);
}

// The character fields whose (upper-cased) bytes, one after another, make the
// key of `node`: a field, `+` of such and UPPER of such. False for anything else.
bool collectDirect(const Node *node, bool upper, std::vector<std::pair<FieldDesc, bool>> &parts,
                   const std::vector<FieldDesc> &fields)
{
    if (const auto *call = dynamic_cast<const Call *>(node)) {
        // Everything below an UPPER is upper-cased, however deep: UPPER(A + B) gives both parts
        // with true, UPPER(A) + B gives A with true and B with false.
        if (call->fn == &upperOf)
            return collectDirect(call->args[0].get(), true, parts, fields);
        if (call->fn == &concatOf)
            return collectDirect(call->args[0].get(), upper, parts, fields)
                   && collectDirect(call->args[1].get(), upper, parts, fields);
        // Any other function or operator changes the bytes in ways directKey() does not reproduce.
        // Parts already added stay in the list; parse() clears it on false.
        return false;
    }
    const auto *ref = dynamic_cast<const FieldRef *>(node);
    if (!ref || ref->type != Type::String)
        return false;
    const FieldDesc &field = fields[std::size_t(ref->index)];
    // The key must take up exactly the field's bytes, since directKey() advances by the field
    // length.
    if (!isCharacterType(field.type) || ref->width != int(field.length))
        return false;
    parts.emplace_back(field, upper || ref->upper);
    return true;
}

Value upperOf(const Args &a, const FieldSource &f)
{
    // Uses the same table as FieldRef and directKey(). The three must agree, or one record would
    // get different keys depending on the way taken. Byte for byte, the length never changes.
    std::string s = a[0]->eval(f).text;
    for (char &c : s)
        c = char(common::win1252UpperTable()[std::uint8_t(c)]);
    return stringValue(std::move(s));
}

} // namespace

// Besides building the tree, finds out whether keys can be copied from the record: for a single
// field of type Date, or for character fields joined as collectDirect() accepts them. Otherwise
// `parts` stays empty, which is how directKey() knows to decline.
Expression Expression::parse(const QString &text, const std::vector<FieldDesc> &fields, const QString &what)
{
    Expression e;
    e.root_ = Parser(text, fields, what).parseAll();
    const auto *ref = dynamic_cast<const FieldRef *>(e.root_.get());
    if (ref && ref->type == Type::Date && fields[std::size_t(ref->index)].type == FieldType::Date) {
        e.direct_.date = true;
        e.direct_.parts.emplace_back(fields[std::size_t(ref->index)], false);
    } else if (!collectDirect(e.root_.get(), false, e.direct_.parts, fields)) {
        e.direct_.parts.clear();
    }
    return e;
}

// Writes the key straight from the record bytes, without building values. False means nothing was
// written and the caller has to go through evaluate() and key(). `out` needs room for 4 bytes for
// a date, otherwise for the lengths of all parts together, and gets no terminating zero.
bool Expression::directKey(const std::uint8_t *record, char *out) const
{
    if (direct_.parts.empty())
        return false;
    if (direct_.date) {
        const FieldDesc &field = direct_.parts.front().first;
        std::int32_t julian = 0;
        // A date that cannot be read counts as empty, so one bad field does not stop the caller.
        try {
            const AdsValue value = codec::readValue(field, record + field.offset);
            julian = value.isNull() ? 0 : value.julian();
        } catch (const codec::BadFieldValue &) {
        }
        // The same four bytes, highest first, that key() makes with appendBigEndian().
        const auto bits = std::uint32_t(julian);
        out[0] = char(bits >> 24);
        out[1] = char(bits >> 16);
        out[2] = char(bits >> 8);
        out[3] = char(bits);
        return true;
    }
    // Each field's characters up to its first zero byte, padded with blanks (as the evaluator reads them).
    const auto &table = common::win1252UpperTable();
    for (const auto &[field, upper] : direct_.parts) {
        const std::uint8_t *p = record + field.offset;
        const std::size_t length = field.length;
        // A field of 6 bytes holding "AB", a zero byte and leftovers gives "AB" and four blanks;
        // what lies behind the zero never reaches the key.
        const auto *zero = static_cast<const std::uint8_t *>(std::memchr(p, 0, length));
        const std::size_t used = zero ? std::size_t(zero - p) : length;
        if (upper) {
            for (std::size_t i = 0; i < used; ++i)
                out[i] = char(table[p[i]]);
        } else {
            std::memcpy(out, p, used);
        }
        std::memset(out + used, ' ', length - used);
        // Advances by the field's length, not by the bytes used, so each part keeps its fixed
        // place in the key.
        out += length;
    }
    return true;
}

Type Expression::type() const { return root_->type; }
int Expression::width() const { return root_->width; }

Value Expression::evaluate(const FieldSource &fields) const
{
    return root_->eval(fields);
}

// Encodes a value so that comparing keys byte by byte orders them like the values. The value must
// have the type of the root, which decides the form. All keys of one expression have the same
// length.
std::string Expression::key(const Value &value) const
{
    std::string out;
    switch (root_->type) {
    case Type::String:
        out = value.text;
        // Pads or cuts to the width, which makes up for functions such as TRIM that return shorter
        // texts.
        out.resize(std::size_t(root_->width), ' ');
        break;
    case Type::Number: {
        std::uint64_t bits;
        const double d = value.number == 0 ? 0.0 : value.number; // -0 sorts as 0
        std::memcpy(&bits, &d, 8);
        // Positive numbers get the top bit set, negative ones have all bits inverted, so that
        // larger negative amounts sort lower. -2 becomes 3FFF..., -1 becomes 400F... and 1 becomes
        // BFF0..., which is their numeric order.
        bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
        appendBigEndian(out, bits, 8);
        break;
    }
    // The empty date is 0 and so sorts before every later day.
    case Type::Date: appendBigEndian(out, std::uint32_t(value.julian), 4); break;
    // 'F' is smaller than 'T', so false comes first, as in compareValues().
    case Type::Logical: out.push_back(value.logical ? 'T' : 'F'); break;
    }
    return out;
}

// Turns typed-in text into key bytes, or gives nullopt when the text cannot be read as the
// expression's type. A caller has to tell that apart from a key that is merely not found.
std::optional<std::string> Expression::searchKey(const QString &text) const
{
    const QString value = text.trimmed();
    switch (root_->type) {
    // Taken untrimmed and, unlike in key(), without padding to the width, so the result can be
    // shorter than a stored key.
    case Type::String: return common::toWin1252(text);
    case Type::Number: {
        bool ok = false;
        // A decimal comma is accepted too: "3,5" is read as 3.5. The copy is there because
        // replace() changes the string it is called on.
        const double number = QString(value).replace(u',', u'.').toDouble(&ok);
        return ok ? std::optional(key(numberValue(number))) : std::nullopt;
    }
    case Type::Date: {
        std::int32_t julian = parseDate(value, engineSettings().dateFormat);
        // If the configured format does not fit, eight characters are tried as year, month and day
        // without separators, such as 20240315. A day of 0 afterwards means no date was
        // recognised, so the empty date cannot be searched for this way.
        if (julian == 0 && value.size() == 8)
            julian = julianDay(value.left(4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
        return julian != 0 ? std::optional(key(dateValue(julian))) : std::nullopt;
    }
    case Type::Logical: {
        const QString upper = value.toUpper();
        // Only the first letter counts, in either case: T, J and Y mean true, F and N false, and
        // anything else is no logical value. The test for empty text must come first, as front()
        // needs a character.
        if (upper.isEmpty() || !QStringLiteral("TJYFN").contains(upper.front()))
            return std::nullopt;
        return key(logicalValue(QStringLiteral("TJY").contains(upper.front())));
    }
    }
    return std::nullopt;
}

} // namespace ads::expr

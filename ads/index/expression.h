#pragma once

#include "ads/record/format.h"
#include "ads/record/value.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Key expressions and conditions in the xBase style: parsed once against the
// fields of a table, then evaluated per record. A parse error raises
// EADSDatabaseError naming the expression and the position (counted from 1).
namespace ads::expr {

enum class Type { String, Number, Date, Logical };

struct Value {
    Type type = Type::String;
    std::string text; // Windows-1252
    double number = 0;
    std::int32_t julian = 0; // 0: empty date
    bool logical = false;
};

class Node;

// Hands out the value of field `index` of the record being evaluated.
using FieldSource = std::function<AdsValue(int index)>;

class Expression {
public:
    // `what` names the expression in errors, e.g. "Indexausdruck" or "Bedingung".
    static Expression parse(const QString &text, const std::vector<FieldDesc> &fields, const QString &what);
    Expression();
    ~Expression();
    Expression(Expression &&) noexcept;
    Expression &operator=(Expression &&) noexcept;

    Type type() const;
    // The fixed width of a string result (keys are padded to it).
    int width() const;
    Value evaluate(const FieldSource &fields) const;
    // The order-preserving key bytes of a value of this expression's type.
    std::string key(const Value &value) const;
    std::string key(const FieldSource &fields) const { return key(evaluate(fields)); }
    // Key bytes of a search text given for this expression (strings: the
    // text as given, which matches as a prefix); nothing when the text is no
    // value of the expression's type (a number, a date, a logical value).
    std::optional<std::string> searchKey(const QString &text) const;

    // The key straight from the bytes of a stored record, for the common shapes
    // (a date field; character fields joined by + and upper-cased by UPPER in
    // any nesting), without the evaluator; false for other shapes.
    // The key goes to out[0..keyLength) (keyLength as from key()).
    bool directKey(const std::uint8_t *record, char *out) const;
    bool hasDirectKey() const { return !direct_.parts.empty(); }

private:
    // The fields (and whether upper-cased) a key is read from directly; empty
    // when the evaluator is needed.
    struct Direct {
        bool date = false;
        std::vector<std::pair<FieldDesc, bool>> parts;
    };
    std::unique_ptr<Node> root_;
    Direct direct_;
};

} // namespace ads::expr

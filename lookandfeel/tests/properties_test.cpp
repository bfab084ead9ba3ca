/*
 * Checks how texts and numbers are written to Qt properties by name, and how a class is found and
 * used by name. Two small QObject classes offer one property of each interesting kind, among them
 * a nested object, an enumeration and a read-only value. Look values come as text and reach
 * integers and strings along a dotted path; ordinal values come as numbers and also reach booleans
 * and enumerations. The registry test at the end registers a class, calls its operation on a
 * target and removes the class again.
 */
#include "lookandfeel/core/classregistry.h"
#include "lookandfeel/core/properties.h"

#include <gtest/gtest.h>

using namespace lookandfeel;

namespace proptest {

class TFontLike : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER name)
    Q_PROPERTY(int Color MEMBER color)

public:
    QString name;
    int color = 0;
};

class TThing : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(unsigned Wide MEMBER wide)
    Q_PROPERTY(bool Visible MEMBER visible)
    Q_PROPERTY(TStyle Style MEMBER style)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(TFontLike *Font READ font)
    Q_PROPERTY(int Fixed READ fixed)

public:
    // Q_ENUM makes the type known to the meta-object, so the Style property is recognised as an
    // enumeration and not as a plain integer.
    enum TStyle { stOne, stTwo, stThree };
    Q_ENUM(TStyle)

    TThing() { font_->setParent(this); }

    // The property has no WRITE part: the font object cannot be replaced, but a path can step into
    // it and change its own properties.
    TFontLike *font() const { return font_; }
    // Readable but without a setter, so that the tests can show a write being refused.
    int fixed() const { return 5; }

    int color = 7;
    unsigned wide = 0;
    bool visible = true;
    TStyle style = stOne;
    double ratio = 1.5;
    QString caption;
    // Created before the constructor body runs, which then makes this object its parent. The font
    // is thus deleted together with the thing.
    TFontLike *font_ = new TFontLike;
};

class TOperator : public QObject {
    Q_OBJECT

public:
    // Invokable so that an instance can be made through the meta-object. The registry test passes
    // just the class name and never creates a TOperator itself.
    Q_INVOKABLE TOperator() = default;
    // The new object name is the trace by which the test sees that the call reached its target.
    Q_INVOKABLE void SetProperties(QObject *target) { target->setObjectName(QStringLiteral("gesetzt")); }
};

} // namespace proptest

using proptest::TThing;

TEST(LookValues, IntegerAndTextPropertiesOnlyAndNeverADynamicOne)
{
    TThing thing;
    struct Case {
        const char *path;
        const char *value;
        bool written;
    };
    // The refused cases cover a type that look values do not handle, an unknown name, a read-only
    // property, wrong letter case and an empty path.
    const Case cases[] = {
        {"Color", "ecLightYellow", true}, {"Caption", "Hallo", true}, {"Visible", "0", false},
        {"Style", "1", false},            {"Ratio", "2", false},      {"Unbekannt", "1", false},
        {"Fixed", "1", false},            {"color", "1", false},      {"", "1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SetLookValue(&thing, QString::fromLatin1(c.path), QString::fromLatin1(c.value)), c.written) << c.path;
    EXPECT_EQ(thing.color, 0xB3F8FF);
    EXPECT_EQ(thing.caption, QStringLiteral("Hallo"));
    EXPECT_TRUE(thing.visible);
    // A write to the unknown name must fail rather than add a dynamic property, as
    // QObject::setProperty would do.
    EXPECT_TRUE(thing.dynamicPropertyNames().isEmpty());
    // A text that is neither colour nor number is written as 0; the previous colour is not kept.
    SetLookValue(&thing, u"Color", QStringLiteral("keine Farbe"));
    EXPECT_EQ(thing.color, 0);
    SetLookValue(&thing, u"Wide", QStringLiteral("clBtnFace"));
    // clBtnFace is negative as a signed 32-bit value. The unsigned property must receive the same
    // bits, not a clamped number.
    EXPECT_EQ(thing.wide, 0x8000000Fu);
}

TEST(LookValues, PathsStepIntoObjectsAndSkipWhatIsNoObject)
{
    TThing thing;
    EXPECT_TRUE(SetLookValue(&thing, u"Font.Name", QStringLiteral("Arial")));
    EXPECT_EQ(thing.font_->name, QStringLiteral("Arial"));
    EXPECT_TRUE(SetLookValue(&thing, u"Font.Color", QStringLiteral("clRed")));
    EXPECT_EQ(thing.font_->color, 0x0000FF);
    // Color is no object: the path stays on the font, which has no X.
    EXPECT_FALSE(SetLookValue(&thing, u"Font.Color.X", QStringLiteral("1")));
    // A misspelt segment is skipped: the last one lands on the nearest object.
    EXPECT_TRUE(SetLookValue(&thing, u"Fnot.Color", QStringLiteral("3")));
    EXPECT_EQ(thing.color, 3);
    // The path steps into the font and then asks for a property with an empty name, which does not
    // exist.
    EXPECT_FALSE(SetLookValue(&thing, u"Font.", QStringLiteral("3")));
    // Font itself is an object, neither an integer nor a text, so it cannot be the target of a
    // value.
    EXPECT_FALSE(SetLookValue(&thing, u"Font", QStringLiteral("3")));
}

TEST(OrdinalValues, BooleansAndEnumerationsTakeNumbers)
{
    TThing thing;
    // The same property refuses the text "0" as a look value; this route is the one that can hide
    // a component.
    EXPECT_TRUE(SetOrdinalValue(&thing, u"Visible", 0));
    EXPECT_FALSE(thing.visible);
    EXPECT_TRUE(SetOrdinalValue(&thing, u"Style", 2));
    EXPECT_EQ(thing.style, TThing::stThree);
    EXPECT_TRUE(SetOrdinalValue(&thing, u"Color", -5));
    EXPECT_EQ(OrdinalValue(&thing, u"Color"), -5);
    EXPECT_FALSE(SetOrdinalValue(&thing, u"Caption", 1));
    EXPECT_FALSE(SetOrdinalValue(&thing, u"Fehlt", 1));
    // A property of type double is not ordinal, so reading it gives no value instead of a rounded
    // 1.5.
    EXPECT_FALSE(OrdinalValue(&thing, u"Ratio"));
}

TEST(ClassRegistry, FindsClassesByNameAndCallsTheirOperationByName)
{
    QObject target;
    // The class is compiled in, but its name means nothing to the registry until it has been
    // registered.
    EXPECT_FALSE(CallClassOperation(u"TOperator", "SetProperties", &target));
    RegisterClass(proptest::TOperator::staticMetaObject);
    EXPECT_TRUE(FindClass(u"TOperator"));
    EXPECT_FALSE(CallClassOperation(u"TOperator", "Fehlt", &target));
    EXPECT_TRUE(CallClassOperation(u"TOperator", "SetProperties", &target));
    EXPECT_EQ(target.objectName(), QStringLiteral("gesetzt"));
    // The registry is shared by the whole process, so the test takes its class out again and
    // leaves nothing behind for other tests.
    UnRegisterClass(proptest::TOperator::staticMetaObject);
    EXPECT_FALSE(FindClass(u"TOperator"));
}

#include "properties_test.moc"

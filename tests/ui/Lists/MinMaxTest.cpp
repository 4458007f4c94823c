// The min-max range: attributes alone, the parameter pair, the single range parameter that decides over it,
// the change test, and what an attribute set or a parameter notification replaces.
#include "ListsFixture.h"

#include <cmath>

namespace zek::test
{

class MinMaxTest : public ListsFixture
{
protected:
    static std::pair<double, double> range(CMinMax* m) { return {m->minValue(), m->maxValue()}; }
};

TEST_F(MinMaxTest, AttributesAloneDefineTheRange)
{
    auto* attrs = at<CMinMax>(".mm-attrs");
    EXPECT_EQ(range(attrs), std::make_pair(-1.0, 1.0));
    EXPECT_EQ(attrs->scalePower(), 1.0);
    EXPECT_TRUE(attrs->isLog());
    EXPECT_EQ(probe("probe-mm-attrs"), (std::vector<std::string>{"min-max-update", "min-max-update",
                                                                 "min-max-update", "min-max-ready"}));
    // "is-log" is read once.
    EXPECT_EQ(errText(attrs->setAttrFromText(CString("is-log"), CString("false"), true)), "");
    EXPECT_TRUE(attrs->isLog());

    auto* plain = at<CMinMax>(".mm-default");
    EXPECT_EQ(range(plain), std::make_pair(0.0, 0.0));
    EXPECT_EQ(plain->scalePower(), 0.0);
    EXPECT_FALSE(plain->isLog());

    // A lone "ui-param-min": notifications leave the attributes standing.
    auto* minOnly = at<CMinMax>(".mm-min-only");
    deliver();
    const double v = -0.25;
    at<CParamBridge>(".min-bridge")->setValues(0, 0, &v, 1);
    EXPECT_EQ(range(minOnly), std::make_pair(2.0, 3.0));
}

TEST_F(MinMaxTest, ValuesEqualWithinTheToleranceChangeNothingButANaNAlwaysDoes)
{
    auto* attrs = at<CMinMax>(".mm-attrs");
    probe("probe-mm-attrs");
    EXPECT_EQ(errText(attrs->setAttrDouble(CString("min"), -1.0 - 1e-16, true)), "");
    EXPECT_EQ(errText(attrs->setAttrDouble(CString("scale-power"), 1.0 + 2e-16, true)), "");
    EXPECT_TRUE(probe("probe-mm-attrs").empty());
    EXPECT_EQ(attrs->minValue(), -1.0);

    EXPECT_EQ(errText(attrs->setAttrFromText(CString("max"), CString("wide"), true)), "");
    EXPECT_EQ(attrs->maxValue(), 0.0);
    EXPECT_EQ(errText(attrs->setAttrFromText(CString("max"), CString("2.5"), true)), "");
    EXPECT_EQ(attrs->maxValue(), 2.5);
    EXPECT_EQ(probe("probe-mm-attrs"), (std::vector<std::string>{"min-max-update", "min-max-update"}));

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(errText(attrs->setAttrDouble(CString("min"), std::nan(""), true)), "");
    EXPECT_TRUE(std::isnan(attrs->minValue()));
    EXPECT_EQ(probe("probe-mm-attrs"), (std::vector<std::string>{"min-max-update", "min-max-update"}));
}

TEST_F(MinMaxTest, APairWithOneInactiveParameterGivesZeroToZeroUntilBothAreActive)
{
    auto* pair = at<CMinMax>(".mm-pair");
    // The two attributes, then (0, 0) once when the inactive second parameter joins.
    EXPECT_EQ(range(pair), std::make_pair(0.0, 0.0));
    EXPECT_EQ(probe("probe-mm-pair"), (std::vector<std::string>{"min-max-update", "min-max-update",
                                                                "min-max-update", "min-max-ready"}));
    deliver();
    EXPECT_TRUE(probe("probe-mm-pair").empty());

    EXPECT_EQ(errText(at(".mm-pair.ui-param-max")
                          ->setAttrFromText(CString("bridge"), at(".max-bridge")->getFullName(), true)),
              "");
    EXPECT_EQ(range(pair), std::make_pair(-0.5, 0.75));
    EXPECT_EQ(probe("probe-mm-pair"), (std::vector<std::string>{"min-max-update"}));

    // An attribute stands until a parameter notification that gives another pair replaces it.
    EXPECT_EQ(errText(pair->setAttrDouble(CString("min"), 5.0, true)), "");
    EXPECT_EQ(range(pair), std::make_pair(5.0, 0.75));
    const double high = 0.5;
    at<CParamBridge>(".max-bridge")->setValues(0, 0, &high, 1);
    EXPECT_EQ(range(pair), std::make_pair(-0.5, 0.5));
    EXPECT_EQ(probe("probe-mm-pair"), (std::vector<std::string>{"min-max-update", "min-max-update"}));
    // The same pair again: nothing.
    at<CParamBridge>(".max-bridge")->setValues(0, 0, &high, 1);
    deliver();
    EXPECT_TRUE(probe("probe-mm-pair").empty());

    // A parameter child that goes is forgotten: the other's notifications no longer use it.
    at(".mm-pair.ui-param-max")->release();
    const double low = -0.75;
    at<CParamBridge>(".min-bridge")->setValues(0, 0, &low, 1);
    EXPECT_EQ(range(pair), std::make_pair(-0.5, 0.5));
    EXPECT_TRUE(probe("probe-mm-pair").empty());
}

TEST_F(MinMaxTest, TheRangeParameterDecidesEvenWhileInactive)
{
    auto* ranged = at<CMinMax>(".mm-range");
    deliver();
    // Both ends of the pair are active, the range parameter is not: (0, 0).
    EXPECT_EQ(range(ranged), std::make_pair(0.0, 0.0));
    probe("probe-mm-range");
    const double v = -0.25;
    at<CParamBridge>(".min-bridge")->setValues(0, 0, &v, 1);
    EXPECT_EQ(range(ranged), std::make_pair(0.0, 0.0));
    EXPECT_TRUE(probe("probe-mm-range").empty());

    // Bound: its whole display range.
    EXPECT_EQ(errText(at(".mm-range.ui-param-param-min-max")
                          ->setAttrFromText(CString("bridge"), at(".range-bridge")->getFullName(), true)),
              "");
    EXPECT_EQ(range(ranged), std::make_pair(0.0, 10.0));
    EXPECT_EQ(probe("probe-mm-range"), (std::vector<std::string>{"min-max-update"}));
}

} // namespace zek::test

// The rule that tells the click closing a button's menu from a click that should open it.
#include "about/ButtonMenuRule.h"

#include <gtest/gtest.h>

namespace {

// Four distinct objects stand in for two buttons and two menus.
char objects[4];
// Only the four distinct addresses matter; the test never reads the chars they point to.
const void* const buttonA = &objects[0];
const void* const buttonB = &objects[1];
const void* const menuA = &objects[2];
const void* const menuB = &objects[3];

// One click after a closing: the tick of the closing and of the click, the button and menu
// clicked, and whether the menu should then be shown.
struct Case
{
    const char* what;
    quint32 closedAt;
    quint32 clickAt;
    const void* clickedButton;
    const void* clickedMenu;
    bool shown;
};

} // namespace

TEST(ButtonMenuRule, ClickSoonAfterTheMenuClosedOnlyClosesIt)
{
    // The cut-off lies at 100 ms. The wrapped cases rest on unsigned subtraction: 0x10 -
    // 0xFFFFFFF0 is 0x20, 32 ms, and 0x54 - 0xFFFFFFF0 is 0x64, 100 ms.
    const Case cases[] = {
        {"same pair at once", 1000, 1000, buttonA, menuA, false},
        {"same pair after 99 ms", 1000, 1099, buttonA, menuA, false},
        {"same pair after 100 ms", 1000, 1100, buttonA, menuA, true},
        {"same pair much later", 1000, 60000, buttonA, menuA, true},
        {"other button", 1000, 1010, buttonB, menuA, true},
        {"other menu", 1000, 1010, buttonA, menuB, true},
        {"tick count wrapped, 32 ms", 0xFFFFFFF0u, 0x10u, buttonA, menuA, false},
        {"tick count wrapped, 100 ms", 0xFFFFFFF0u, 0x54u, buttonA, menuA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quint32 now = 0;
        // The clock reads now by reference, so each assignment below moves the rule's time; a
        // fresh rule per case keeps the cases apart.
        ButtonMenuRule rule([&now] { return now; });
        // Shown first, since nothing has closed yet; for the wrapped cases this subtraction wraps
        // too.
        now = c.closedAt - 500;
        ASSERT_TRUE(rule.shouldShow(buttonA, menuA));
        now = c.closedAt;
        rule.menuClosed(buttonA, menuA);
        now = c.clickAt;
        EXPECT_EQ(rule.shouldShow(c.clickedButton, c.clickedMenu), c.shown);
    }
}

TEST(ButtonMenuRule, TheClickAfterAnIgnoredOneOpensTheMenuAgain)
{
    quint32 now = 5000;
    ButtonMenuRule rule([&now] { return now; });
    EXPECT_TRUE(rule.shouldShow(buttonA, menuA)) << "nothing was shown before";
    rule.menuClosed(buttonA, menuA);
    now += 20;
    EXPECT_FALSE(rule.shouldShow(buttonA, menuA));
    now += 20;
    // Only 40 ms after the closing, yet shown: one ignored click uses up the closing.
    EXPECT_TRUE(rule.shouldShow(buttonA, menuA)) << "the ignored click was forgotten";
    rule.menuClosed(buttonA, menuA);
    now += 1;
    EXPECT_FALSE(rule.shouldShow(buttonA, menuA)) << "each closing counts anew";
}

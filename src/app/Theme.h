#pragma once

/// The application-wide looks: 0 "Classic" (the platform's own style) and
/// 1 "Dark" (our dark style "Aqua Graphite"). Menus always keep the system look.
namespace Theme {

/// Remembers the platform's own style and palette; call once after the application exists.
void captureSystemLook();

/// Applies the look of the theme index to all windows at once; unknown indexes give Classic.
void apply(int themeIndex);

/// The name of the style in force: "Windows" stands for the platform's own look.
const char* styleName(int themeIndex);

} // namespace Theme

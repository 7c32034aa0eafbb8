#pragma once
// Registration of the input widgets with the component registry, so that templates can carry
// them with their settings and scripts can add them by name.

/// Registers UIListener, UITabControl, ScrollPage, ScrollPageMark, SliderHelper,
/// InputFieldHelper, ButtonPressedStatusHelper, ScrollRectOnValueChangedListener and
/// ScreenTouchGraphic, and the engine UI components they build on (idempotent). Main thread,
/// before templates are read.
void RegisterWidgetComponents();

#pragma once

// What assistive technology reads of the tab list. The rows and their close buttons are painted
// by one delegate (never a widget per row), so their accessible objects are written here: the
// list holds one list item per tab, named by the tab's title and described by its URL, and each
// item holds one button, "Close tab", whose press action closes that tab as a click does.
namespace TabRowAccessibility {
// Registers the accessible objects of TabRowList (once per process).
void install();
} // namespace TabRowAccessibility

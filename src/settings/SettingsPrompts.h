// The explanatory texts of the settings, shared by the condition-file writer
// and the console dialogue. Each is written followed by a line end.
#pragma once

constexpr int kSettingsPromptCount = 16;
extern const char* const SettingsPrompts[kSettingsPromptCount];

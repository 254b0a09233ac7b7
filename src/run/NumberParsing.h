// Reading numbers from text the way the formatted-input conversions "%d",
// "%lf" and "%f" do (leading white space skipped, sign allowed, reading stops
// at the first character that does not fit), but without undefined behaviour:
// out-of-range integers and infinite or NaN values count as unreadable.
// Each function advances `cursor` past the number on success and leaves it
// (and `value`) unchanged otherwise.
#pragma once

bool ReadInt(const char*& cursor, int& value);
bool ReadDouble(const char*& cursor, double& value);
bool ReadFloat(const char*& cursor, float& value);

// Reads up to `count` doubles (or floats) separated by white space into
// `values` in order, stopping at the first unreadable one; returns how many
// were read. Values after that keep their previous content.
int ReadDoubles(const char*& cursor, double* values, int count);
int ReadFloats(const char*& cursor, float* values, int count);

"""Keyword arguments of oska.run checked before the run: the condition file
forgives (an unreadable number leaves the setting as it was), a script
should hear at once what it got wrong, before any cycle has run.

Each keyword maps to a function that turns a Python value into the text of
its condition-file line, or raises ValueError naming the keyword, the value
and what it accepts.
"""

import math
import numbers
import os
import re

# Keywords a condition file may hold more than once, each line one more item.
REPEATABLE = ("analysis_line", "analysis_section")
# Python names that cannot be the keyword itself.
ALIASES = {"lambda_": "lambda"}
# Points of a profile line or along a section's longer side.
FEWEST_POINTS, MOST_POINTS = 2, 2001
LONGEST_BOND = 10.0
WEIGHT_CN_COUNT, LARGEST_WEIGHT_CN = 8, 1000.0


class BadValue(Exception):
    """A value the keyword does not take; the message says what it takes."""


def number(value):
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, str)):
        raise BadValue
    try:
        result = float(value)
    except ValueError:
        raise BadValue from None
    if not math.isfinite(result):
        raise BadValue
    return result


def whole(value):
    if isinstance(value, bool):
        raise BadValue
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, str) and re.fullmatch(r"\s*[-+]?\d+\s*", value):
        return int(value)
    raise BadValue


def text_of(x):
    if isinstance(x, float) and x.is_integer() and abs(x) < 1e15:
        return str(int(x))
    return repr(float(x)) if isinstance(x, float) else str(x)


def items(value):
    """A list, tuple or blank-separated string as a list of items."""
    if isinstance(value, str):
        return value.replace(",", " ").split()
    if isinstance(value, (list, tuple)):
        return list(value)
    if hasattr(value, "tolist"):
        return list(value.tolist())
    raise BadValue


def real(low=-math.inf, high=math.inf, low_open=False, what=None):
    def check(value):
        x = number(value)
        if x < low or x > high or (low_open and x == low):
            raise BadValue
        return text_of(x)

    if what is None:
        what = "a number"
        if low > -math.inf:
            what += " %s %g" % (">" if low_open else ">=", low)
        if high < math.inf:
            what += (" and" if low > -math.inf else "") + " <= %g" % high
    check.accepts = what
    return check


def integer(low=None, choices=None, what=None):
    def check(value):
        n = whole(value)
        if (low is not None and n < low) or (choices is not None and n not in choices):
            raise BadValue
        return str(n)

    check.accepts = what or ("a whole number >= %d" % low if low is not None else "a whole number")
    return check


def word(*choices, fold=True):
    def check(value):
        if not isinstance(value, str) or (value.lower() if fold else value) not in choices:
            raise BadValue
        return value.lower() if fold else value

    check.accepts = " or ".join(repr(c) for c in choices)
    return check


def switch(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, numbers.Integral) and value in (0, 1):
        return str(int(value))
    # 1 and 0: what every switch of the condition file reads.
    if isinstance(value, str) and value.lower() in ("on", "yes", "1"):
        return "1"
    if isinstance(value, str) and value.lower() in ("off", "no", "0"):
        return "0"
    raise BadValue


switch.accepts = "True or False (also 1/0, 'on'/'off', 'yes'/'no')"


def numbers_of(count, low=-math.inf, high=math.inf, what=None):
    def check(value):
        values = [number(v) for v in items(value)]
        if (len(values) not in count) or any(v < low or v > high for v in values):
            raise BadValue
        return " ".join(text_of(v) for v in values)

    check.accepts = what
    return check


def text(value):
    if not isinstance(value, str) or "\n" in value or "\r" in value:
        raise BadValue
    return value


text.accepts = "one line of text"


def cell(value):
    parts = [str(v) for v in items(value)]
    # An uncertainty in brackets is allowed, as in the file: 5.4309(2).
    if len(parts) != 6 or not all(re.fullmatch(r"[-+]?(\d+\.?\d*|\.\d+)(\(\d+\))?", p) for p in parts):
        raise BadValue
    angles = [float(re.sub(r"\(.*", "", p)) for p in parts]
    if any(v <= 0 for v in angles[:3]) or any(not 0 < v < 180 for v in angles[3:]):
        raise BadValue
    return " ".join(parts)


cell.accepts = "six numbers a b c alpha beta gamma (lengths > 0, angles between 0 and 180)"


def space_group(value):
    parts = items(value) if not isinstance(value, numbers.Integral) or isinstance(value, bool) else [value]
    if len(parts) not in (1, 2):
        raise BadValue
    group, setting = whole(parts[0]), whole(parts[1]) if len(parts) == 2 else 1
    if not 1 <= group <= 230 or setting < 1:
        raise BadValue
    return "%d %d" % (group, setting)


space_group.accepts = "a number 1 to 230, or [number, setting] (setting >= 1)"


def lambda_value(value):
    if isinstance(value, str) and value.lower() == "auto":
        return "auto"
    return real(0, low_open=True)(value)


lambda_value.accepts = "a number > 0 or 'auto'"


def weight_d(value):
    parts = items(value)
    if parts and str(parts[0]).lower() == "auto" and len(parts) == 1:
        return "auto"
    if len(parts) == 2 and str(parts[0]).lower() == "power":
        return "power %s" % text_of(number(parts[1]))
    raise BadValue


weight_d.accepts = "'auto', or ['power', x]"


def weight_cn(value):
    line = numbers_of((WEIGHT_CN_COUNT,), 0.0, LARGEST_WEIGHT_CN)(value)
    if not any(float(v) > 0 for v in line.split()):
        raise BadValue
    return line


weight_cn.accepts = "eight numbers from 0 to %g, at least one above 0" % LARGEST_WEIGHT_CN


def map_format(value):
    formats = [str(v).lower() for v in items(value)]
    if not formats or not all(f in ("ccp4", "mrc", "xsf", "none") for f in formats):
        raise BadValue
    return " ".join(formats)


map_format.accepts = "one or more of 'ccp4', 'mrc', 'xsf' (or 'none')"


def threshold(value):
    if isinstance(value, str) and value.strip().endswith("%"):
        return real(0)(value.strip()[:-1]) + "%"
    return real(0)(value)


threshold.accepts = "a density >= 0, or a percentage such as '2%'"


def points_count(values, fixed):
    if len(values) == fixed + 1:
        n = whole(values[-1])
        if not FEWEST_POINTS <= n <= MOST_POINTS:
            raise BadValue
    elif len(values) != fixed:
        raise BadValue


def analysis_line(value):
    values = items(value)
    points_count(values, 6)
    return " ".join(text_of(number(v)) for v in values[:6]) + ("" if len(values) == 6 else " %d" % whole(values[6]))


analysis_line.accepts = ("[x1, y1, z1, x2, y2, z2] or with N points (%d to %d); a list of those for several lines"
                         % (FEWEST_POINTS, MOST_POINTS))


def analysis_section(value):
    values = items(value)
    if values and str(values[0]).lower() == "hkl":
        hkl = [whole(v) for v in values[1:4]]
        if len(hkl) != 3 or hkl == [0, 0, 0] or len(values) > 6:
            raise BadValue
        rest = []
        if len(values) > 4:
            rest.append(text_of(number(values[4])))
        if len(values) > 5:
            points_count(values[5:], 0)
            rest.append(str(whole(values[5])))
        return " ".join(["hkl"] + [str(i) for i in hkl] + rest)
    points_count(values, 9)
    return " ".join(text_of(number(v)) for v in values[:9]) + ("" if len(values) == 9 else " %d" % whole(values[9]))


analysis_section.accepts = ("nine numbers (three points, fractional) [and N], or ['hkl', h, k, l, offset, N]; "
                            "a list of those for several sections")


def path_check(value):
    if not isinstance(value, (str, os.PathLike)) or not os.fspath(value).strip():
        raise BadValue
    return os.fspath(value).strip()


path_check.accepts = "the path of a file"
path_check.is_path = True


def elements(value):
    """{"Si": 8} or [("Zn", 2), ("O", 2)] or the file's own text "2\\nZn 2\\nO 2"."""
    if isinstance(value, str):
        return value
    pairs = list(value.items()) if isinstance(value, dict) else list(value)
    try:
        lines = ["%s %s" % (str(symbol), text_of(number(count))) for symbol, count in pairs]
    except (TypeError, ValueError):
        raise BadValue from None
    if not lines or any(not re.fullmatch(r"[A-Za-z]{1,2}\d*[+-]?", str(p[0])) for p in pairs):
        raise BadValue
    return "\n".join([str(len(lines))] + lines)


elements.accepts = "{symbol: atoms per cell} or [(symbol, count), ...]"

CHECKS = {
    "title": text,
    "data": path_check,
    "mem_file_type": integer(choices=(0, 1), what="0 or 1"),
    "perform": word("mem(f)", "mem(i)"),
    "algorithm": integer(choices=(0, 1, 2, 3, 4, 5),
                         what="0 (ZSPA), 1 (L-BFGS), 3 (ZSPA, then L-BFGS), 4 (dual Newton), 5 (by the data: the "
                              "dual Newton for intensities, 3 otherwise) or 2 (final statistics only)"),
    "cell": cell,
    "space_group": space_group,
    "elements": elements,
    "resolution": real(0, low_open=True),
    "lambda": lambda_value,
    "lambda_coef": real(0, low_open=True),
    "scale_sigma": real(0, low_open=True),
    "scio": real(0, low_open=True),
    "weight_d": weight_d,
    "weight_m": real(),
    "weight_cn": weight_cn,
    "weight_cutoff": real(),
    "sigma_cutoff": real(0),
    "delta_d": real(0),
    "epsilon": real(0, low_open=True),
    "js_param": numbers_of((3,), what="three numbers a b c"),
    "restart": switch,
    "use_prior": switch,
    "max_cycles": integer(low=0),
    "beam_source": integer(low=0),
    "lambda_control": word("fast", "standard"),
    "weight_refit": word("never", "restarts"),
    "map_format": map_format,
    "prior_model": path_check,
    "prior_model_beam": word("xray", "neutron"),
    "analysis": switch,
    "analysis_model": path_check,
    "analysis_threshold": threshold,
    "analysis_bond_max": real(0, LONGEST_BOND, low_open=True),
    "analysis_line": analysis_line,
    "analysis_section": analysis_section,
    "uncertainty": integer(choices=range(0, 1001), what="a whole number from 0 to 1000"),
    "uncertainty_seed": integer(low=0),
}


def describe(value):
    shown = repr(value)
    return shown if len(shown) <= 60 else shown[:57] + "..."


def check_path(name, text_value, folder):
    full = text_value if os.path.isabs(text_value) else os.path.join(folder, text_value)
    if not os.path.isfile(full):
        raise ValueError("%s: no file %s (a relative path is taken from %s)" % (name, describe(text_value), folder))


def is_list_of_items(value):
    return isinstance(value, (list, tuple)) and value and all(isinstance(v, (list, tuple, str)) for v in value)


# Data files that carry their own cell and group: the keywords cell and
# space_group would be overridden by the file, silently.
OWN_SYMMETRY = (".mem", ".mep", ".fos")


def data_file_of(path, keywords):
    """The data file a run will read: the keyword data, a data file given
    as the path, or the data line of a condition file (None if unknown)."""
    for name, value in keywords.items():
        if name.lower() == "data" and isinstance(value, (str, os.PathLike)):
            return os.fspath(value)
    if path is None:
        return None
    path = os.fspath(path)
    if not path.lower().endswith(".oska"):
        return path
    try:
        with open(path, errors="replace") as handle:
            for line in handle:
                words = line.split(None, 1)
                if len(words) == 2 and words[0].lower() == "data":
                    return words[1].strip()
    except OSError:
        return None
    return None


def check_symmetry_keywords(lines, data):
    if data is None or not data.lower().endswith(OWN_SYMMETRY):
        return
    for name, _ in lines:
        if name in ("cell", "space_group"):
            raise ValueError("%s: the data file %s gives its own cell and space group, which the keyword would not "
                             "change; it is taken only with .hkl, .ffo and .fcf files" % (name, os.path.basename(data)))


def keyword_lines(keywords, folder, path=None):
    """The (keyword, text) lines of keyword arguments, in order; paths are
    looked up from `folder` (where the condition file is); `path` is the
    run's condition or data file."""
    lines = []
    for python_name, value in keywords.items():
        name = ALIASES.get(python_name.lower(), python_name.lower())
        check = CHECKS.get(name)
        if check is None:
            raise ValueError("unknown keyword %r; the keywords are: %s (lambda as lambda_)"
                             % (python_name, ", ".join(sorted(CHECKS))))
        # Repeatable keywords: a list of items, one line each.
        values = list(value) if name in REPEATABLE and is_list_of_items(value) else [value]
        for one in values:
            try:
                line = check(one)
            except (BadValue, TypeError):
                raise ValueError("%s: %s is not accepted; it takes %s" % (name, describe(one), check.accepts)) from None
            if getattr(check, "is_path", False):
                check_path(name, line, folder)
            lines.append((name, line))
    check_symmetry_keywords(lines, data_file_of(path, keywords))
    return lines

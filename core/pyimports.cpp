/*
 * Finds the third-party distributions a Python source text imports. python_code_text first copies
 * the text without comments and string literals, keeping line starts, so import-like lines inside
 * strings or comments are not matched. A multi-line regex then picks each "from X import" and
 * "import a, b" statement at a line start. add_top_level keeps the part of each module before its
 * first dot, and map_python_import drops standard-library modules and renames known import names
 * to their distribution names. For example, "import os, yaml.composer" followed by "from PIL
 * import Image" gives pyyaml and pillow.
 */
#include "core/pyimports.hpp"

#include <algorithm>

#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

// map_python_import searches this table with std::binary_search, so it must stay sorted in byte
// order. Underscore sorts before lower-case letters, which is why "__future__" precedes "_thread",
// which precedes "abc". An added entry needs the array size raised too: a shorter initializer list
// leaves empty names at the end, out of order. Matching is exact and case-sensitive, and only
// top-level names are looked up, because add_top_level has already cut each module at its first
// dot.
const std::array<std::string_view, 214> python_stdlib_modules = {"__future__",
                                                                 "_thread",
                                                                 "abc",
                                                                 "aifc",
                                                                 "argparse",
                                                                 "array",
                                                                 "ast",
                                                                 "asynchat",
                                                                 "asyncio",
                                                                 "asyncore",
                                                                 "atexit",
                                                                 "audioop",
                                                                 "base64",
                                                                 "bdb",
                                                                 "binascii",
                                                                 "bisect",
                                                                 "builtins",
                                                                 "bz2",
                                                                 "calendar",
                                                                 "cgi",
                                                                 "cgitb",
                                                                 "chunk",
                                                                 "cmath",
                                                                 "cmd",
                                                                 "code",
                                                                 "codecs",
                                                                 "codeop",
                                                                 "collections",
                                                                 "colorsys",
                                                                 "compileall",
                                                                 "concurrent",
                                                                 "configparser",
                                                                 "contextlib",
                                                                 "contextvars",
                                                                 "copy",
                                                                 "copyreg",
                                                                 "crypt",
                                                                 "csv",
                                                                 "ctypes",
                                                                 "curses",
                                                                 "dataclasses",
                                                                 "datetime",
                                                                 "dbm",
                                                                 "decimal",
                                                                 "difflib",
                                                                 "dis",
                                                                 "distutils",
                                                                 "doctest",
                                                                 "email",
                                                                 "encodings",
                                                                 "ensurepip",
                                                                 "enum",
                                                                 "errno",
                                                                 "faulthandler",
                                                                 "fcntl",
                                                                 "filecmp",
                                                                 "fileinput",
                                                                 "fnmatch",
                                                                 "fractions",
                                                                 "ftplib",
                                                                 "functools",
                                                                 "gc",
                                                                 "genericpath",
                                                                 "getopt",
                                                                 "getpass",
                                                                 "gettext",
                                                                 "glob",
                                                                 "graphlib",
                                                                 "grp",
                                                                 "gzip",
                                                                 "hashlib",
                                                                 "heapq",
                                                                 "hmac",
                                                                 "html",
                                                                 "http",
                                                                 "idlelib",
                                                                 "imaplib",
                                                                 "imghdr",
                                                                 "imp",
                                                                 "importlib",
                                                                 "inspect",
                                                                 "io",
                                                                 "ipaddress",
                                                                 "itertools",
                                                                 "json",
                                                                 "keyword",
                                                                 "lib2to3",
                                                                 "linecache",
                                                                 "locale",
                                                                 "logging",
                                                                 "lzma",
                                                                 "mailbox",
                                                                 "mailcap",
                                                                 "marshal",
                                                                 "math",
                                                                 "mimetypes",
                                                                 "mmap",
                                                                 "modulefinder",
                                                                 "msilib",
                                                                 "msvcrt",
                                                                 "multiprocessing",
                                                                 "netrc",
                                                                 "nis",
                                                                 "nntplib",
                                                                 "ntpath",
                                                                 "numbers",
                                                                 "opcode",
                                                                 "operator",
                                                                 "optparse",
                                                                 "os",
                                                                 "ossaudiodev",
                                                                 "parser",
                                                                 "pathlib",
                                                                 "pdb",
                                                                 "pickle",
                                                                 "pickletools",
                                                                 "pipes",
                                                                 "pkgutil",
                                                                 "platform",
                                                                 "plistlib",
                                                                 "poplib",
                                                                 "posix",
                                                                 "posixpath",
                                                                 "pprint",
                                                                 "profile",
                                                                 "pstats",
                                                                 "pty",
                                                                 "pwd",
                                                                 "py_compile",
                                                                 "pyclbr",
                                                                 "pydoc",
                                                                 "pydoc_data",
                                                                 "pyexpat",
                                                                 "queue",
                                                                 "quopri",
                                                                 "random",
                                                                 "re",
                                                                 "readline",
                                                                 "reprlib",
                                                                 "resource",
                                                                 "rlcompleter",
                                                                 "runpy",
                                                                 "sched",
                                                                 "secrets",
                                                                 "select",
                                                                 "selectors",
                                                                 "shelve",
                                                                 "shlex",
                                                                 "shutil",
                                                                 "signal",
                                                                 "site",
                                                                 "smtpd",
                                                                 "smtplib",
                                                                 "sndhdr",
                                                                 "socket",
                                                                 "socketserver",
                                                                 "spwd",
                                                                 "sqlite3",
                                                                 "ssl",
                                                                 "stat",
                                                                 "statistics",
                                                                 "string",
                                                                 "stringprep",
                                                                 "struct",
                                                                 "subprocess",
                                                                 "sunau",
                                                                 "symbol",
                                                                 "symtable",
                                                                 "sys",
                                                                 "sysconfig",
                                                                 "syslog",
                                                                 "tabnanny",
                                                                 "tarfile",
                                                                 "telnetlib",
                                                                 "tempfile",
                                                                 "termios",
                                                                 "test",
                                                                 "textwrap",
                                                                 "threading",
                                                                 "time",
                                                                 "timeit",
                                                                 "tkinter",
                                                                 "token",
                                                                 "tokenize",
                                                                 "tomllib",
                                                                 "trace",
                                                                 "traceback",
                                                                 "tracemalloc",
                                                                 "tty",
                                                                 "turtle",
                                                                 "turtledemo",
                                                                 "types",
                                                                 "typing",
                                                                 "unicodedata",
                                                                 "unittest",
                                                                 "urllib",
                                                                 "uu",
                                                                 "uuid",
                                                                 "venv",
                                                                 "warnings",
                                                                 "wave",
                                                                 "weakref",
                                                                 "webbrowser",
                                                                 "winreg",
                                                                 "winsound",
                                                                 "wsgiref",
                                                                 "xdrlib",
                                                                 "xml",
                                                                 "xmlrpc",
                                                                 "zipapp",
                                                                 "zipfile",
                                                                 "zipimport",
                                                                 "zlib",
                                                                 "zoneinfo"};

// Maps a top-level import name to the distribution that provides it. map_python_import scans this
// table linearly with an exact, case-sensitive comparison: "PIL" gives "pillow", but "pil" is
// passed on unchanged. Only the top-level name is looked up, so every google.* import maps to the
// one distribution listed for "google". Order does not matter while each import name appears once;
// with a duplicate, the first entry wins.
const std::array<PythonImportAlias, 22> python_import_aliases = {{
    {"yaml", "pyyaml"},
    {"PIL", "pillow"},
    {"cv2", "opencv-python"},
    {"sklearn", "scikit-learn"},
    {"skimage", "scikit-image"},
    {"bs4", "beautifulsoup4"},
    {"dateutil", "python-dateutil"},
    {"dotenv", "python-dotenv"},
    {"magic", "python-magic"},
    {"jose", "python-jose"},
    {"levenshtein", "python-levenshtein"},
    {"OpenSSL", "pyopenssl"},
    {"Crypto", "pycryptodome"},
    {"MySQLdb", "mysqlclient"},
    {"psycopg2", "psycopg2-binary"},
    {"ldap", "python-ldap"},
    {"serial", "pyserial"},
    {"git", "gitpython"},
    {"speech_recognition", "SpeechRecognition"},
    {"attr", "attrs"},
    {"google", "google-api-python-client"},
    {"tensorflow_hub", "tensorflow-hub"},
}};

namespace {

// The regex is built once on first use; C++ guarantees the static initialisation runs a single
// time even with concurrent callers.
const Regex& python_import_regex() {
  // Multi-line mode lets ^ match after every line feed. A line may begin with tabs or spaces, so
  // imports inside functions and blocks count. The first branch captures the dotted module of
  // "from X import" into group from and needs a space or tab before "import". The second captures
  // into group imp a dotted name followed by any comma-separated names. Names must start with a
  // letter or underscore, so "from . import x" does not match. "import numpy as np" captures only
  // "numpy", because the list stops at the first text that is not a name or comma.
  static const Regex re(
      R"re((?m)^[\t ]*(?:from[\t ]+(?P<from>[A-Za-z_][A-Za-z0-9_.]*)[\t ]+import|import[\t ]+(?P<imp>[A-Za-z_][A-Za-z0-9_.]*(?:[\t ]*,[\t ]*[A-Za-z_][A-Za-z0-9_.]*)*)))re");
  return re;
}

// Drops a triple-quoted string opened at `pos`; returns where scanning goes on.
std::size_t skip_triple_quoted(std::string& out, std::string_view text, std::size_t pos) {
  // "pos" points at the first of three equal quote bytes, so the body starts right after them. The
  // caller calls this only when pos + 2 is inside the text, so body is at most the text's size and
  // the subtraction below cannot wrap.
  std::size_t body = pos + 3;
  // With fewer than three bytes after the opening, no closing triple fits, so the scan resumes at
  // the body and those bytes are treated as code. For the five-byte text of three double quotes
  // then "ab", scanning resumes at offset 3 and "ab" is copied.
  if (text.size() - body < 3) return body;
  // Searches for the same quote kind three times, so a body opened with single quotes may contain
  // three double quotes, and vice versa.
  std::size_t close = text.find(text.substr(pos, 3), body);  // the three opening quotes
  if (close == std::string_view::npos) {
    // Unclosed: the last two bytes are scanned as code again.
    append_line_feeds(out, text.substr(body, text.size() - 2 - body));
    // With a 20-byte text whose opening is at offset 4 and which has no closing, bytes 7 through
    // 17 are dropped and scanning resumes at offset 18.
    return text.size() - 2;
  }
  // The dropped body is passed to append_line_feeds, which is how the copy keeps line starts
  // across a multi-line string. That way a later import line still begins a line for the regex's
  // ^.
  append_line_feeds(out, text.substr(body, close - body));
  return close + 3;
}

// Drops a one-line string opened at `pos`; an unescaped line feed ends it and goes with it.
std::size_t skip_one_line_string(std::string_view text, std::size_t pos) {
  // "quote" is whichever of the two quote kinds opened the string, so the other kind inside it is
  // ordinary text.
  char quote = text[pos];
  std::size_t i = pos + 1;
  while (i < text.size()) {
    char c = text[i];
    // A backslash skips itself and the next byte, so an escaped quote or an escaped line feed does
    // not end the string.
    if (c == '\\') {
      i += 2;
    } else {
      ++i;
      // The closing quote or a bare line feed is consumed with the string, so scanning resumes
      // just after it.
      if (c == quote || c == '\n') break;
    }
  }
  // A backslash as the last byte moves i two past the end, and min clamps it to the text's size.
  // For the four bytes quote, a, b, backslash, i reaches 5 and 4 is returned.
  return std::min(i, text.size());
}

// Copies the text without its comments and string literals, keeping line starts.
std::string python_code_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // copy_until_any copies the bytes up to the next double quote, single quote or hash and returns
  // that position. The loop stops once that position reaches the text's size, meaning nothing
  // special is left.
  while ((pos = copy_until_any(out, text, pos, "\"'#")) < text.size()) {
    char c = text[pos];
    if (c == '#') {
      // A comment runs to its line feed, which is not dropped but copied by the next
      // copy_until_any, so the line count is kept. Without a final line feed, the scan ends at the
      // text's end.
      pos = std::min(text.find('\n', pos), text.size());
    } else if (pos + 2 < text.size() && text[pos + 1] == c && text[pos + 2] == c) {
      pos = skip_triple_quoted(out, text, pos);
    } else {
      pos = skip_one_line_string(text, pos);
    }
  }
  return out;
}

// Adds the top-level name of a dotted module unless it is empty or relative.
void add_top_level(std::string_view module, NameSet& modules) {
  // Whitespace is trimmed first, and an empty or relative module adds nothing. For example,
  // "os.path" adds "os" and "yaml" adds "yaml".
  module = trim_white_space(module);
  if (module.empty() || module.starts_with('.')) return;
  modules.insert(std::string(before_first(module, '.')));
}

}  // namespace

std::optional<std::string> map_python_import(std::string_view module) {
  // Standard-library modules need no distribution, so they yield nothing. For example, "os" gives
  // nothing, "yaml" gives "pyyaml", and "requests" gives "requests" unchanged.
  if (std::binary_search(python_stdlib_modules.begin(), python_stdlib_modules.end(), module)) {
    return std::nullopt;
  }
  for (const PythonImportAlias& alias : python_import_aliases) {
    // The first alias with exactly this import name wins.
    if (alias.import_name == module) return std::string(alias.distribution);
  }
  return std::string(module);
}

NameSet extract_python_imports(std::string_view text) {
  // The group numbers are looked up once and index the captures of each match below.
  static const int from_group = python_import_regex().group_index("from");
  static const int imp_group = python_import_regex().group_index("imp");
  // Matching runs on the copy without comments and strings, so a docstring or comment mentioning
  // "import x" adds nothing.
  std::string code = python_code_text(text);
  NameSet modules;
  python_import_regex().for_each_match(code, [&](const RegexMatch& m) {
    // A from import contributes only its module, never the names it imports, so "from a.b import
    // c" adds "a".
    if (auto from = m.group(from_group)) add_top_level(*from, modules);
    if (auto imp = m.group(imp_group)) {
      std::string_view list = *imp;
      while (true) {
        // Each comma-separated piece is trimmed and cut at its first space or tab before its
        // top-level name is taken; the last piece has no comma and ends the loop. For example, an
        // imp capture of "os , sys.path" adds "os" and then "sys".
        std::size_t comma = list.find(',');
        std::string_view piece = trim_white_space(list.substr(0, comma));
        add_top_level(before_first_of(piece, " \t"), modules);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    }
  });
  // Module names are collected first and mapped afterwards, and standard-library modules are
  // dropped at this step.
  NameSet names;
  for (const std::string& module : modules) {
    if (auto name = map_python_import(module)) names.insert(std::move(*name));
  }
  return names;
}

}  // namespace tarnwick

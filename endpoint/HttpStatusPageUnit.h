#pragma once
#include <string>

// The status page: one self-contained HTML document (its style and script inline, nothing fetched but the
// JSON of /v1/status from its own origin) that shows the server, the reader, the tags out, today's counts and
// the last operations in the words of its language, and refreshes itself.
std::string StatusPageHtml(bool chinese);

// The Content-Security-Policy of the page: its own inline style and script by their hashes, requests to its
// own origin, nothing else.
const std::string& StatusPageSecurityPolicy();

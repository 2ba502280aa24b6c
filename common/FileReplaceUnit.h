#pragma once
#include <string>
#include <string_view>

// Replaces the whole file with content, all or nothing: a temporary file beside the target is written,
// flushed and renamed over it, so readers and crashes only ever see the old file or the whole new one.
// The file keeps its permission bits; a new file gets 0600 less the process umask (it may hold secrets). A
// symbolic link stays and the file it points to is replaced. Throws std::runtime_error "无法写入文件
// <fileName>：<reason>" and then leaves no temporary file behind.
void ReplaceFile(const std::string& fileName, std::string_view content);

/*
 * Turns one TMetricsInput into the text page that Prometheus scrapes. MetricsText works through
 * the input in a fixed order and appends each family to a TWriter, whose text it hands back at the
 * end. The operation families run over fixed lists of kinds and reasons and look the figures up,
 * while an optional value that is empty drops its whole family. Nothing is kept between calls, so
 * the page is as consistent as the input its caller gathered.
 */
#include "endpoint/HttpMetricsUnit.h"

#include <cstdio>

#include "hand/HandReasonUnit.h"

namespace {

// A label's value in the exposition format: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text)
{
    // Only the label's value passes through here; the quotes around it are the caller's. The text
    // a"b comes out as a\"b.
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        // A raw line feed would end the sample in the middle of its label, so it becomes the two
        // characters backslash and n.
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return escaped;
}

// MetricsText writes only the reasons in this list: a reason that is counted but not listed here
// would be missing from the page without any error.
constexpr THandReason Reasons[] = {
    THandReason::Ok,           THandReason::NoReader,      THandReason::NoAnswer, THandReason::NoTag,
    THandReason::ReaderStatus, THandReason::PairingFailed, THandReason::NoDevice, THandReason::TimedOutWaiting,
    THandReason::TagRemoved,   THandReason::RequesterGone, THandReason::Stopping};

// Up to nine significant digits without trailing zeros: 0.5 gives "0.5" and 2 gives "2". A bucket
// bound's text is part of its series' identity, so another format here would start new series.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Seconds to the millisecond, without the exponent %g would give an epoch time.
std::string Seconds(double value)
{
    // 1700000000.25 gives "1700000000.250", where Number would round it to 1.7e+09. Ten digits,
    // the point and three decimals fit easily in the 32 bytes, and snprintf cuts off rather than
    // overruns.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Collects the page in one string. The format wants a family's HELP and TYPE lines first and its
// samples directly after them, so call Family once and then all its Samples before the next
// Family.
class TWriter {
public:
    void Family(const char* name, const char* type, const char* help)
    {
        FText += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void Sample(const std::string& nameAndLabels, const std::string& value)
    {
        FText += nameAndLabels + ' ' + value + '\n';
    }
    // A family of one sample without labels.
    void Single(const char* name, const char* type, const char* help, const std::string& value)
    {
        Family(name, type, help);
        Sample(name, value);
    }
    // Moves the text out instead of copying it, so this is the last call on a writer.
    std::string Text() { return std::move(FText); }

private:
    std::string FText;
};

}  // namespace

// These words are also matched against the request path in THttpRouter::Route, so changing one
// changes a URL as well as a label. A value outside the enumeration gives "".
const char* OperationWord(THandOperationKind kind)
{
    switch (kind) {
    case THandOperationKind::Issue:
        return "issue";
    case THandOperationKind::Read:
        return "read";
    case THandOperationKind::Erase:
        return "erase";
    }
    return "";
}

std::string MetricsText(const TMetricsInput& input)
{
    TWriter out;
    out.Family("kx720hand_operations_total", "counter",
               "Hand operations finished since start, by operation and reason.");
    // Three kinds by eleven reasons make 33 samples on every page, whatever has happened so far.
    for (const THandOperationKind kind : HandOperationKinds)
        for (const THandReason reason : Reasons) {
            // The input is const and holds only pairs that were counted, so a missing pair is read
            // as 0 and not inserted.
            const auto found = input.Operations.CountsSinceStart.find({kind, reason});
            const uint64_t count = found == input.Operations.CountsSinceStart.end() ? 0 : found->second;
            out.Sample(std::string("kx720hand_operations_total{operation=\"") + OperationWord(kind) + "\",reason=\"" +
                           ReasonToken(reason) + "\"}",
                       std::to_string(count));
        }
    out.Family("kx720hand_operation_duration_seconds", "histogram", "Duration of hand operations, by operation.");
    for (const THandOperationKind kind : HandOperationKinds) {
        // A kind without an entry is written from a default-constructed histogram, so its bucket,
        // sum and count lines appear all the same.
        const auto found = input.Operations.Durations.find(kind);
        const THandOperationStatistics::THistogram histogram =
            found == input.Operations.Durations.end() ? THandOperationStatistics::THistogram() : found->second;
        const std::string label = std::string("operation=\"") + OperationWord(kind) + "\"";
        // Bounds and counts are paired by index. Prometheus reads buckets as cumulative, and they
        // are written as they stand, so Buckets[i] has to count every duration up to bound i: 0.5
        // s and 1.5 s under bounds 1 and 2 read 1 and 2.
        for (std::size_t i = 0; i < THandOperationStatistics::DurationBuckets.size(); ++i)
            out.Sample("kx720hand_operation_duration_seconds_bucket{" + label + ",le=\"" +
                           Number(THandOperationStatistics::DurationBuckets[i]) + "\"}",
                       std::to_string(histogram.Buckets[i]));
        // The format requires the +Inf bucket to equal the count, so both come from Count; this
        // one includes durations beyond the last bound.
        out.Sample("kx720hand_operation_duration_seconds_bucket{" + label + ",le=\"+Inf\"}",
                   std::to_string(histogram.Count));
        out.Sample("kx720hand_operation_duration_seconds_sum{" + label + "}", Number(histogram.SumSeconds));
        out.Sample("kx720hand_operation_duration_seconds_count{" + label + "}", std::to_string(histogram.Count));
    }
    if (input.Connections) {
        out.Single("kx720hand_connections_open", "gauge", "Connections open on the PMS port.",
                   std::to_string(input.Connections->Open));
        out.Single("kx720hand_connections_refused_total", "counter",
                   "Connections of the PMS port closed at once: peer not allowed, or every place busy.",
                   std::to_string(input.Connections->Refused));
        out.Single("kx720hand_connections_evicted_total", "counter",
                   "Idle connections of the PMS port closed to make room for a new one.",
                   std::to_string(input.Connections->Evicted));
        out.Single("kx720hand_connections_timed_out_total", "counter",
                   "Connections of the PMS port closed for not sending their request in time.",
                   std::to_string(input.Connections->TimedOut));
    }
    if (input.LogBytesToday) {
        // A gauge because the figure belongs to one day and may fall when the next begins; a
        // counter that falls is taken for a restart.
        out.Single("kx720hand_log_today_bytes", "gauge", "Bytes written to the day log today.",
                   std::to_string(*input.LogBytesToday));
    }
    if (input.RegisterWriteFailures) {
        out.Single("kx720hand_register_write_failures_total", "counter",
                   "Rows of the hand-tag register that could not be written.",
                   std::to_string(*input.RegisterWriteFailures));
    }
    if (input.RegisterRowsLeftOut) {
        out.Single("kx720hand_register_rows_left_out_total", "counter",
                   "Rows of refusals, failures and junk that the register's daily ceiling left out.",
                   std::to_string(*input.RegisterRowsLeftOut));
    }
    if (input.Repeats) {
        out.Single("kx720hand_repeats_total", "counter",
                   "Requests that repeated an answered RequestID, answered with the first answer.",
                   std::to_string(input.Repeats->Repeats));
        out.Single("kx720hand_repeat_answers_dropped_total", "counter",
                   "Remembered answers forgotten within the repeat window because the most were kept.",
                   std::to_string(input.Repeats->Dropped));
    }
    out.Family(
        "kx720hand_reader_present", "gauge",
        "1 while the reader is present, else 0; device: the reader served, by name (usb:PORT, serial:TEXT, ...).");
    // The name may carry free text such as a serial number, and an unescaped quote in it would end
    // the label early.
    out.Sample("kx720hand_reader_present{device=\"" + LabelValue(input.ReaderName) + "\"}",
               input.ReaderPresent ? "1" : "0");
    // The caller decides readiness; the router takes it from the same Readiness function as
    // /readyz, so the two agree on the rule.
    out.Single("kx720hand_reader_ready", "gauge",
               "1 while the reader is ready (as /readyz answers: present, and not found silent), else 0.",
               input.ReaderReady ? "1" : "0");
    out.Single("kx720hand_reader_virtual", "gauge",
               "1 while the reader is the virtual reader (KX720_VIRTUAL_READER) instead of hardware, else 0.",
               input.ReaderVirtual ? "1" : "0");
    out.Single(
        "kx720hand_start_time_seconds", "gauge", "Start time of the process since the Unix epoch.",
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(input.StartTime.time_since_epoch()).count()));
    out.Family("kx720hand_build_info", "gauge", "Always 1; the version is in the label.");
    // The version goes in unescaped, so it must hold no quote, backslash or line feed.
    out.Sample("kx720hand_build_info{version=\"" + input.Version + "\"}", "1");
    if (input.Process) {
        // The families every Prometheus target is expected to have, under their standard names.
        out.Single("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
                   Seconds(input.Process->StartTimeSeconds));
        out.Single("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
                   Seconds(input.Process->CpuSeconds));
        out.Single("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                   std::to_string(input.Process->ResidentBytes));
        out.Single("process_open_fds", "gauge", "Number of open file descriptors.",
                   std::to_string(input.Process->OpenFds));
        out.Single("process_max_fds", "gauge", "Maximum number of open file descriptors.",
                   std::to_string(input.Process->MaxFds));
    }
    return out.Text();
}

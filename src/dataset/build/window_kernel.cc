#include "dataset/build/window_kernel.h"

#include "util/line_reader.h"

namespace sigprep {

WindowRule window_rule_of(const BuildConfig& config) {
  WindowRule rule;
  rule.window_size = config.window_size;
  rule.window_shift = window_shift_in_effect(config);
  rule.first_row_number = config.file_type == 1 ? 0 : 1;
  rule.ytrain_threshold = config.ytrain_threshold;
  rule.label_rule = config.label_rule;
  // Today's rule on the first event is the common case, kept apart and
  // cheap; every other labelling goes through label_by_rule.
  rule.by_rule = config.labels == LabelKind::kClass || config.label_rule != LabelRule::kThreshold ||
                 config.label_partial == LabelPartial::kDrop;
  rule.drop_partial = config.label_partial == LabelPartial::kDrop;
  return rule;
}

bool window_size_allocatable(int window_size) {
  return window_size > 0 &&
         static_cast<std::uint64_t>(window_size) * sizeof(SensorRow) <= UINT32_MAX;
}

namespace {

// Every span line of a class build's span file: each with a class name that
// has an id labels by it.
int read_class_spans(ClassRegistry* classes, const std::string& span_path,
                     std::vector<LabelSpan>* spans, EventSpan* first, LayoutCheck* check) {
  LineReader reader;
  if (reader.open(span_path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) {
    SpanLine span_line;
    if (parse_span_line(line, &span_line) != 0) continue;
    if (count++ == 0) *first = span_line.span;
    if (span_line.class_name[0] == '\0') {
      if (check != nullptr) ++check->empty_class_lines;
      continue;
    }
    const std::int32_t id = classes != nullptr ? classes->id_of(span_line.class_name) : 0;
    if (id == 0) {
      if (check != nullptr && check->unlisted_class_lines++ == 0)
        check->first_unlisted_class = span_line.class_name;
      continue;
    }
    spans->push_back({span_line.span.event_start, span_line.span.event_end, id});
  }
  return count;
}

}  // namespace

int read_label_spans(const BuildConfig& config, ClassRegistry* classes,
                     const std::string& span_path, std::vector<LabelSpan>* spans,
                     EventSpan* first, LayoutCheck* check) {
  spans->clear();
  *first = EventSpan{};
  if (config.labels == LabelKind::kClass)
    return read_class_spans(classes, span_path, spans, first, check);
  const int count =
      read_event_span(span_path, first, 1, check != nullptr ? &check->activity_lines : nullptr);
  // The first event alone, when a rule other than today's labels by it.
  if (count > 0) spans->push_back({first->event_start, first->event_end, 1});
  return count;
}

}  // namespace sigprep

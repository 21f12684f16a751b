#include "dataset/build/window_kernel.h"

#include "config/column_map.h"


namespace sigprep {

WindowRule window_rule_of(const BuildConfig& config) {
  WindowRule rule;
  rule.window_size = config.window_size;
  rule.channels = channel_count(config);
  rule.window_shift = window_shift_in_effect(config);
  rule.first_row_number = first_row_number(config.file_type);
  rule.ytrain_threshold = config.ytrain_threshold;
  rule.label_rule = config.label_rule;
  // Today's rule on the first event is the common case, kept apart and
  // cheap; every other labelling goes through label_by_rule.
  rule.by_rule = config.labels == LabelKind::kClass || config.label_rule != LabelRule::kThreshold ||
                 config.label_partial == LabelPartial::kDrop;
  rule.drop_partial = config.label_partial == LabelPartial::kDrop;
  return rule;
}

bool window_size_allocatable(int window_size, int channels) {
  return window_size > 0 && channels > 0 &&
         static_cast<std::uint64_t>(window_size) * static_cast<std::uint64_t>(channels) *
                 sizeof(float) <= UINT32_MAX;
}

void read_label_spans(const BuildConfig& config, ClassRegistry* classes,
                      const std::string& span_path, std::vector<LabelSpan>* spans,
                      EventSpan* first, RecordingNotes* notes) {
  *first = EventSpan{};
  if (config.labels == LabelKind::kClass) {
    note_span_file(notes, span_path, read_class_spans(classes, span_path, spans, first, notes));
    return;
  }
  note_span_file(notes, span_path, read_event_span(span_path, first, 1, &notes->activity_lines));
  // The first event alone, when a rule other than today's labels by it.
  spans->clear();
  if (notes->span_lines > 0) spans->push_back({first->event_start, first->event_end, 1});
}

}  // namespace sigprep

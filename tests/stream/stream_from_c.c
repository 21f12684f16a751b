/* The C API used from C: sigprep_stream.h compiles as C99 with every
 * warning, and a program links libsigprep_stream alone.  Made from the
 * description given as argument 1 (window 3, shift 2, FILE_TYPE 2), 8 rows
 * pushed one by one give 3 windows, the rows' values bit for bit, the event
 * of rows 3-5 labelling the middle one; a text push split inside a line
 * gives them again. */
#include <sigprep_stream.h>
#include <stdio.h>
#include <string.h>

struct seen {
  int windows;
  int labels[8];
  float first_values[8];
};

static void on_window(void* user, const sigprep_window* w) {
  struct seen* s = (struct seen*)user;
  s->labels[s->windows] = w->label;
  s->first_values[s->windows] = w->values[0];
  s->windows++;
}

int main(int argc, char** argv) {
  sigprep_stream* s = NULL;
  char why[256] = "";
  struct seen a, b;
  const sigprep_span event = {3, 5, 1};
  const char text[] = "0,0,1.5,0,0,0,0,0\n0,0,2.5,0,0,0,0,0\n0,0,3.5,0,0,0,0,0\n0,0,4.5,0,0,0,0,0\n"
                      "0,0,5.5,0,0,0,0,0\n0,0,6.5,0,0,0,0,0\n0,0,7.5,0,0,0,0,0\n0,0,8.5,0,0,0,0,0\n";
  int i;
  memset(&a, 0, sizeof a);
  memset(&b, 0, sizeof b);
  if (argc < 2 || sigprep_stream_create(argv[1], &s, why, sizeof why) != SIGPREP_OK) {
    printf("not created: %s\n", why);
    return 1;
  }
  sigprep_stream_set_spans(s, &event, 1);
  for (i = 0; i < 8; ++i) {
    double row[6] = {0, 0, 0, 0, 0, 0};
    row[0] = 1.5 + i;
    if (sigprep_stream_push(s, row, 1, on_window, &a) != SIGPREP_OK) return 1;
  }
  sigprep_stream_reset(s);
  sigprep_stream_set_spans(s, &event, 1);
  sigprep_stream_push_text(s, text, 20, on_window, &b);
  sigprep_stream_push_text(s, text + 20, sizeof text - 1 - 20, on_window, &b);
  sigprep_stream_destroy(s);
  printf("%d windows: first values %g %g %g, labels %d %d %d\n", a.windows, a.first_values[0],
         a.first_values[1], a.first_values[2], a.labels[0], a.labels[1], a.labels[2]);
  return !(a.windows == 3 && b.windows == 3 && memcmp(&a, &b, sizeof a) == 0 &&
           a.first_values[1] == 3.5f && a.labels[1] == 1 && a.labels[0] == 0 && a.labels[2] == 0);
}

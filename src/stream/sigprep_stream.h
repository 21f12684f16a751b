/* sigprep_stream.h: live windows, the same as the training set's.
 *
 * A stream cuts one recording's samples, pushed in chunks of any size, into
 * the windows a sigprep build writes for that recording, bit for bit, with
 * their labels when the recording's events are given.  It is made from the
 * dataset the model was trained on (its description, "SET.json", or any
 * name of the dataset), from a preprocessing file exported from it
 * ("model.prep.json"), whose normalisation it then applies, and whose rate
 * change: a dataset imported at another rate than its source's takes the
 * source's samples (sigprep_stream_push_timed, or sigprep_stream_push_sensor
 * for an accelerometer and a gyroscope on clocks of their own) and
 * resamples them as the import did, bit for bit; or from the settings file a build reads
 * ("sigprep.cnf"): the settings a build in that file's folder would take
 * (the defaults where it is silent; the file beside the sigprep executable
 * is not read).  Every FILE_TYPE is streamed, FILE_TYPE 3 by its COLUMNS
 * and units, and every FALL_TRIAL_REST.
 *
 *   sigprep_stream* s;
 *   char why[256];
 *   if (sigprep_stream_create("model.prep.json", &s, why, sizeof why) != SIGPREP_OK) ...
 *   sigprep_stream_push(s, values, rows, on_window, ctx);   (rows x 6 doubles)
 *   sigprep_stream_reset(s);                                (a new recording)
 *   sigprep_stream_destroy(s);
 *
 * Every function returns a status; none throws, none prints.  A stream is
 * used by one thread at a time; separate streams are independent.  After
 * creation nothing is allocated per sample.
 */
#ifndef SIGPREP_STREAM_H
#define SIGPREP_STREAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(SIGPREP_STREAM_BUILDING)
#define SIGPREP_STREAM_API __attribute__((visibility("default")))
#else
#define SIGPREP_STREAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum sigprep_status {
  SIGPREP_OK = 0,
  SIGPREP_ERROR_ARGUMENT = 1, /* a null pointer where one is needed */
  SIGPREP_ERROR_SETTINGS = 2, /* the file cannot be read, is of another format or version, was
                                 changed after export, its settings hold no window or are ones
                                 a build refuses (FILE_TYPE 3 without usable COLUMNS, FALL_TRIAL_REST
                                 class without LABELS class, ...), a settings file sets LABELS
                                 class without CLASSES (the ids then depend on every span file of
                                 a build, which a stream does not see), or its rate change needs
                                 the live source's rate (see sigprep_stream_create_at_rate) */
  SIGPREP_ERROR_MEMORY = 3,   /* memory is lacking */
  SIGPREP_ERROR_HEADER = 4,   /* FILE_TYPE 3: the recording's header lacks a column COLUMNS names,
                                 so, as in a build, no row of it is read (until a reset) */
  SIGPREP_ERROR_SENSOR_LAG = 5 /* sigprep_stream_push_sensor: one sensor ran ahead of the other
                                 by more than the stream holds (SIGPREP_SENSOR_LAG_SAMPLES
                                 samples or rows), or the other never delivered: the recording
                                 takes no more samples until a reset */
} sigprep_status;

/* The sensors of a source whose accelerometer and gyroscope have their own
 * clocks (sigprep_stream_push_sensor). */
typedef enum sigprep_sensor {
  SIGPREP_SENSOR_ACC = 0, /* acceleration x, y, z in g */
  SIGPREP_SENSOR_GYRO = 1 /* angular rate x, y, z in deg/s */
} sigprep_sensor;

/* Samples (and resampled rows) one sensor may be ahead of the other. */
#define SIGPREP_SENSOR_LAG_SAMPLES 4096

typedef struct sigprep_stream sigprep_stream;

/* One window: window_size rows of `channels` float32 values, oldest row
 * first, exactly as the build writes it; valid only during the callback. */
typedef struct sigprep_window {
  const float* values;
  int32_t label;     /* 0, 1 or a class id (0 when no events are set) */
  int64_t first_row; /* row number of its first row (from 0 under FILE_TYPE 1, 1 under 2) */
} sigprep_window;

/* Called once per window completed, in order; it must not call back into
 * the same stream. */
typedef void (*sigprep_window_fn)(void* user, const sigprep_window* window);

/* Marks an event that runs to the recording's last row. */
#define SIGPREP_SPAN_TO_END INT32_MAX

/* An event of the recording, rows inclusive in its row numbering. */
typedef struct sigprep_span {
  int32_t first_row;
  int32_t last_row;
  int32_t label; /* the class id under class labels; not read under event labels */
} sigprep_span;

/* Makes a stream from `path`: a name ending in ".cnf" (any case) is a
 * settings file; one ending in ".json" a preprocessing file or a dataset
 * description, by its content; any other name a dataset's (its ".json" is
 * read).  On failure *stream is NULL and `message` (when given,
 * `message_size` bytes) receives the reason.  On success `message`
 * receives what a build would have warned about the settings file's lines
 * (one a line; empty when none, or for a description or preprocessing
 * file): the stream uses the settings as the build would, warnings and
 * all. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_create(const char* path, sigprep_stream** stream,
                                                        char* message, size_t message_size);

/* As sigprep_stream_create, for a live source at `source_rate_hz` when the
 * dataset's recordings were imported at another rate (its preprocessing
 * file's "rate_change"): the stream then resamples the source as the import
 * did.  0 takes the rate the recordings had, which must then be one; a
 * dataset kept at its source's rate takes only that rate. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_create_at_rate(const char* path,
                                                                double source_rate_hz,
                                                                sigprep_stream** stream,
                                                                char* message,
                                                                size_t message_size);

SIGPREP_STREAM_API void sigprep_stream_destroy(sigprep_stream* stream);

/* Pushes `rows` samples of sigprep_stream_channels() values each (row
 * major), as the recording's file holds them: counts under FILE_TYPE 1,
 * decimal values under FILE_TYPE 2; under FILE_TYPE 3 the columns COLUMNS
 * names, in its order (acc x, y, z[, gyro x, y, z[, extra channels]]), in ACC_UNIT and
 * GYRO_UNIT: m/s2 is multiplied by 1/9.80665 and rad/s by 180/pi in double
 * precision, as the build converts them, then rounded to float32 (g and
 * deg/s are only rounded).  `fn` may be NULL to discard windows. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_push(sigprep_stream* stream, const double* values,
                                                      size_t rows, sigprep_window_fn fn,
                                                      void* user);

/* Pushes `rows` samples taken at `times` (seconds, rising; NULL: sample k
 * of the recording at k / source rate).  With a rate change the samples are
 * the source's, in g and deg/s, and are resampled to the dataset's rate
 * first (samples not after the one before are dropped); without one the
 * times are not read. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_push_timed(sigprep_stream* stream,
                                                            const double* values,
                                                            const double* times, size_t rows,
                                                            sigprep_window_fn fn, void* user);

/* As sigprep_stream_create_at_rate, for a live source whose accelerometer
 * and gyroscope have their own clocks and rates (phones, watches): each
 * sensor at its rate, acc_rate_hz and gyro_rate_hz (0: source_rate_hz,
 * else the rate the recordings had, which must then be one).  The factor of
 * each sensor's filter follows from its rate as the import found it per
 * recording: give the rates the source runs at. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_create_sensors(const char* path,
                                                                double source_rate_hz,
                                                                double acc_rate_hz,
                                                                double gyro_rate_hz,
                                                                sigprep_stream** stream,
                                                                char* message,
                                                                size_t message_size);

/* Pushes `rows` samples of one sensor (3 values each, row major: g for
 * SIGPREP_SENSOR_ACC, deg/s for SIGPREP_SENSOR_GYRO) taken at `times`
 * (seconds on the source's clock, rising), under a rate change.  Each
 * sensor is resampled on its own and a row is windowed once both sensors'
 * rows at its grid time exist; the grid starts at the later of the two
 * sensors' first samples and sigprep_stream_end ends it at the earlier of
 * their last ones, as the import does, so the windows are the imported
 * recording's, bit for bit, however the two sensors' batches interleave.
 * Samples of the sensor ahead wait for the other (at most
 * SIGPREP_SENSOR_LAG_SAMPLES; beyond that SIGPREP_ERROR_SENSOR_LAG).
 * SIGPREP_ERROR_ARGUMENT without a rate change, for a sensor the dataset
 * lacks, or without times.  A stream takes one recording's samples either
 * this way or through sigprep_stream_push_timed, not both. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_push_sensor(sigprep_stream* stream,
                                                             int sensor, /* a sigprep_sensor */
                                                             const double* values,
                                                             const double* times, size_t rows,
                                                             sigprep_window_fn fn, void* user);

/* The recording's samples have ended: the rows a rate change still held
 * back (the last 8 / rate seconds) are windowed, for sensors pushed apart
 * up to the earlier of their last samples.  Nothing without one. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_end(sigprep_stream* stream, sigprep_window_fn fn,
                                                     void* user);

/* Pushes bytes of the recording's text, split anywhere (even inside a
 * line); each line is read as a build reads it once its line end arrives.
 * Under FILE_TYPE 3 with a column named by its header name, the first line
 * is the header that places the columns; SIGPREP_ERROR_HEADER when it
 * lacked one (the bytes are taken all the same, and give no row). */
SIGPREP_STREAM_API sigprep_status sigprep_stream_push_text(sigprep_stream* stream,
                                                           const char* bytes, size_t size,
                                                           sigprep_window_fn fn, void* user);

/* The recording's text has ended: reads a last line without a line end. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_end_text(sigprep_stream* stream,
                                                          sigprep_window_fn fn, void* user);

/* Sets the recording's events (replacing any set before); windows
 * completed from now on are labelled by them as the build labels.  Under
 * FALL_TRIAL_REST drop or class NAME the recording is then a fall trial
 * when some event is given (under class labels: one whose label is not 0),
 * and its windows that meet no event are left out or labelled NAME's id,
 * as the build does; set the events before pushing, as windows handed on
 * before keep what they were given (as of a recording without an event).
 * An activity span (a class for a whole recording, no fall trial) is set
 * through sigprep_stream_set_span_file. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_set_spans(sigprep_stream* stream,
                                                           const sigprep_span* spans,
                                                           size_t count);

/* Reads the recording's events from its span file as the build does,
 * fall trial included. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_set_span_file(sigprep_stream* stream,
                                                               const char* path);

/* Starts a new recording: no row, no event, no pending text. */
SIGPREP_STREAM_API sigprep_status sigprep_stream_reset(sigprep_stream* stream);

SIGPREP_STREAM_API int sigprep_stream_window_size(const sigprep_stream* stream);
/* Values of a row: 6, or as many as FILE_TYPE 3's COLUMNS name (3 for an
 * accelerometer alone, up to 16 with extra channels, which are taken as
 * they are, unconverted). */
SIGPREP_STREAM_API int sigprep_stream_channels(const sigprep_stream* stream);
/* The live source's rate under a rate change, else 0. */
SIGPREP_STREAM_API double sigprep_stream_source_rate(const sigprep_stream* stream);
/* Rows taken from the current recording so far (at the dataset's rate). */
SIGPREP_STREAM_API int64_t sigprep_stream_rows(const sigprep_stream* stream);

#ifdef __cplusplus
}
#endif

#endif /* SIGPREP_STREAM_H */

// Requests to end the process (Ctrl+C, a closed console window, a kill that
// can be caught) held back while a user's file is being overwritten.
#ifndef BRENNICK_PLATFORM_TERMINATION_H_
#define BRENNICK_PLATFORM_TERMINATION_H_

namespace brennick {

class Termination {
 public:
  virtual ~Termination() = default;

  // From now on a request is held instead of ending the process.
  virtual void hold() = 0;

  // Whether a request arrived while held.
  virtual bool requested() = 0;

  // From now on requests are no longer held: one held so far ends the
  // process now, as it asked, and later ones end it at once. Returns when
  // there was none.
  virtual void release() = 0;
};

// The requests of this process. Also makes a closed standard output and a
// file-size limit into failed calls instead of the end of the process.
Termination& systemTermination();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_TERMINATION_H_

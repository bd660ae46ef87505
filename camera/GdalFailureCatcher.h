#pragma once
// Collects GDAL's failures while a file is written: GDAL reports a failed
// block write or a full disk through its error handler, not always through
// the calls' results. The handler is per thread and stays installed while
// the object lives.

#include <cpl_error.h>

#include <string>

class GdalFailureCatcher {
 public:
  GdalFailureCatcher() { CPLPushErrorHandlerEx(&handle, this); }
  ~GdalFailureCatcher() { CPLPopErrorHandler(); }
  GdalFailureCatcher(const GdalFailureCatcher&) = delete;
  GdalFailureCatcher& operator=(const GdalFailureCatcher&) = delete;

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* text) {
    auto* self = static_cast<GdalFailureCatcher*>(CPLGetErrorHandlerUserData());
    if (level >= CE_Failure && self) {
      if (!self->failed_) self->message_ = text ? text : "";
      self->failed_ = true;
    }
  }

  bool failed_ = false;
  std::string message_;
};

// Library storage wrapper (VLMStorage).

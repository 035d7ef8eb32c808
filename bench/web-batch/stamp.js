// Stamps every object the worker posts with `postedAt`.
const post = self.postMessage.bind(self);
self.postMessage = (data, ...rest) => {
  if (data && typeof data === 'object' && !Array.isArray(data)) data.postedAt = performance.timeOrigin + performance.now();
  return post(data, ...rest);
};

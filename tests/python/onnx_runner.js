// Runs ONNX models for the Python tests. One request per stdin line:
//   {"model": <base64 model bytes>, "inputs": {name: {"dtype", "shape", "data": <base64>}}}
// one answer per stdout line, in request order:
//   {"outputs": [{"name", "dtype", "shape", "data"}]}   or   {"error": <text>}
// Tensor bytes travel as base64 so NaN, infinities and int64 arrive exactly.
'use strict';
const readline = require('readline');
const ort = require('onnxruntime-node');

const ARRAYS = {
  float32: Float32Array, float64: Float64Array, int8: Int8Array, uint8: Uint8Array,
  int16: Int16Array, uint16: Uint16Array, int32: Int32Array, uint32: Uint32Array,
  int64: BigInt64Array, uint64: BigUint64Array, bool: Uint8Array,
};

function decode(spec) {
  const Kind = ARRAYS[spec.dtype];
  if (!Kind) throw new Error('unsupported input dtype ' + spec.dtype);
  const bytes = Buffer.from(spec.data, 'base64');
  // A fresh buffer: typed arrays need their own alignment.
  const copy = new ArrayBuffer(bytes.length);
  new Uint8Array(copy).set(bytes);
  return new ort.Tensor(spec.dtype, new Kind(copy), spec.shape);
}

function encode(name, tensor) {
  const d = tensor.data;
  return {
    name: name, dtype: tensor.type, shape: Array.from(tensor.dims),
    data: Buffer.from(d.buffer, d.byteOffset, d.byteLength).toString('base64'),
  };
}

async function answer(line) {
  const request = JSON.parse(line);
  // The test models are tiny and the tests run on several workers: one thread each.
  const session = await ort.InferenceSession.create(Buffer.from(request.model, 'base64'),
    { intraOpNumThreads: 1, interOpNumThreads: 1 });
  const feeds = {};
  for (const [name, spec] of Object.entries(request.inputs)) feeds[name] = decode(spec);
  const results = await session.run(feeds);
  return { outputs: session.outputNames.map((name) => encode(name, results[name])) };
}

const lines = readline.createInterface({ input: process.stdin, terminal: false });
let queue = Promise.resolve();
lines.on('line', (line) => {
  if (!line.trim()) return;
  queue = queue.then(async () => {
    let reply;
    try {
      reply = await answer(line);
    } catch (err) {
      reply = { error: String(err && err.message ? err.message : err) };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
  });
});

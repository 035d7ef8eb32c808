// The player of the output's first seconds: Play and Stop, the audio
// element, and what the browser's refusal to play means, said in a line.
// The excerpt itself (a small WAV file in memory) is the preview's to make.

const playButton = document.getElementById('play');
const stopButton = document.getElementById('stop');
const audio = document.getElementById('excerpt');
const playNote = document.getElementById('play-note');

let excerpt = null; // what Play plays: { make() -> Promise<Blob>, rate }, or null
let generation = 0; // each excerpt offered; a late one of an older is dropped

// Offers what Play plays from now on (null for nothing), and stops playing.
export function offerExcerpt(next) {
  generation++;
  excerpt = next;
  stop();
}

function showPlaying(playing) {
  const focused = document.activeElement === playButton || document.activeElement === stopButton;
  playButton.hidden = playing;
  stopButton.hidden = !playing;
  if (focused) (playing ? stopButton : playButton).focus();
}

async function play() {
  if (!excerpt) return;
  const mine = generation;
  const blob = await excerpt.make().catch(() => null);
  if (!blob || mine !== generation) return;
  stop();
  audio.src = URL.createObjectURL(blob);
  showPlaying(true);
  audio.play().catch(cannotPlay);
}

// The cause the browser gives, from the refused play() (a DOMException) or
// the element's MediaError: a rate it does not play (Chromium none below
// 3000 Hz) is refused as an unsupported source; Firefox without a sound
// device starts and then fails in its audio sink.
function playFailure(cause) {
  if (cause?.name === 'NotAllowedError') return 'This browser did not allow the page to play sound.';
  if (cause?.name === 'NotSupportedError' || cause?.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED) {
    return `This browser does not play WAV files at ${excerpt.rate} Hz.`;
  }
  if (/sink|renderer|device/i.test(cause?.message)) return 'This browser could not open a sound device to play it.';
  if (cause?.code === MediaError.MEDIA_ERR_DECODE) return 'This browser could not decode it.';
  return 'This browser could not play it.';
}

function cannotPlay(cause) {
  if (!audio.src) return;
  const text = playFailure(cause);
  stop();
  playNote.textContent = text;
}

function stop() {
  playNote.textContent = '';
  if (!audio.src) return;
  audio.pause();
  URL.revokeObjectURL(audio.src);
  audio.removeAttribute('src');
  audio.load();
  showPlaying(false);
}

playButton.addEventListener('click', play);
stopButton.addEventListener('click', stop);
audio.addEventListener('ended', stop);
audio.addEventListener('error', () => cannotPlay(audio.error));

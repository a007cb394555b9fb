// The page's scripts: ECMAScript modules in the browser, the worklet in the audio thread's scope,
// and library.js in the scope Emscripten links its libraries in.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    files: ['*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      'no-var': 'error',
      'prefer-const': 'error',
      eqeqeq: 'error',
      curly: ['error', 'multi-line'],
    },
  },
  {
    files: ['bridge.js'],
    languageOptions: { globals: { ...globals.browser, createKelvoran: 'readonly' } },
  },
  {
    files: ['audio-worklet.js'],
    languageOptions: { sourceType: 'script', globals: globals.audioWorklet },
  },
  {
    files: ['library.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { mergeInto: 'readonly', LibraryManager: 'readonly', Module: 'readonly', HEAPU8: 'readonly',
                 HEAP16: 'readonly', UTF8ToString: 'readonly' },
    },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
];

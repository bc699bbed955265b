import { defineConfig } from 'vite';

// The service's web site: its name as users know it and the address that
// links into it start with. The native build passes both, derived from the
// service's base address, so the page and the program always agree.
const siteName = process.env.QUORILO_SITE_NAME || 'quorilo.com';
const siteOrigin = (process.env.QUORILO_SITE_ORIGIN || 'https://quorilo.com').replace(/\/+$/, '');

export default defineConfig({
  base: '/',
  define: {
    __SITE_NAME__: JSON.stringify(siteName),
    __SITE_ORIGIN__: JSON.stringify(siteOrigin),
  },
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  build: {
    // One page, one stylesheet, one script: nothing inlined, nothing split,
    // no preload helper (the policy admits only the one hashed script).
    assetsInlineLimit: 0,
    modulePreload: false,
    target: 'es2020',
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
});

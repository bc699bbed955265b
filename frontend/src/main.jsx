import { render } from 'preact';
import { RootView } from './views/RootView.jsx';
import './style.css';

render(<RootView />, document.getElementById('root'));
